// What identifies a draw call to the draw-call presets: its tiles' texture hashes, its
// combiner, other modes and geometry mode; and the mask that says which of them a preset
// compares.
#pragma once

#include <cstdint>

namespace RO64 {

// Hashed whole (88 bytes) to memoise the presets that match it.
struct DrawCallKey {
    uint64_t tmemHashes[8] = {};  // 0: none
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t zero = 0;

    bool operator==(const DrawCallKey&) const = default;
};

static_assert(sizeof(DrawCallKey) == 88);

struct DrawCallMask {
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    // The DrawAttribute bits that take part in matching: Combine, Texture, OtherMode and
    // GeometryMode.
    uint64_t attribute = 0;

    bool operator==(const DrawCallMask&) const = default;
};

} // namespace RO64
