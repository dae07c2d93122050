// Which rows a render-to-RAM readback still has to bring back. A run writes its readbacks into
// guest memory in order, after the GPU is done with all of them, so rows of an image that a
// later readback of the same run writes again are never seen: those rows need no readback.
#pragma once

#include <cstdint>
#include <span>

namespace RO64 {

// Rows [top, bottom) of the guest image at `address` whose rows are `rowBytes` long.
struct ReadbackRows {
    uint32_t address = 0;
    uint64_t rowBytes = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;

    bool empty() const { return bottom <= top; }
};

// `rows` without the rows at its top and bottom that a later readback of the same image
// (address and row length) writes; rows in its middle are kept, so that one readback stays one
// band. Empty when later ones write all of them.
ReadbackRows rowsStillNeeded(ReadbackRows rows, std::span<const ReadbackRows> later);

} // namespace RO64
