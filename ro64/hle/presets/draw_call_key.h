// What identifies a draw call to the draw-call presets: its tiles' texture hashes, its
// combiner, other modes and geometry mode; and the mask that says which of them a preset
// compares.
#pragma once

#include <cstdint>
#include <span>

#include "ro64/hle/workload/call_tile.h"
#include "ro64/hle/workload/draw_call.h"

namespace RO64 {

struct DrawCallKey {
    static constexpr uint32_t HashCount = 8;

    uint64_t tmemHashes[HashCount] = {};  // 0: none
    uint32_t combineL = 0;  // G_SETCOMBINE command word 0
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;

    // The key of a draw call whose tiles lie in `callTiles` from its first tile index. A
    // tile that samples a framebuffer copy, or has no texture hash, leaves its slot zero;
    // tiles beyond the eighth, or beyond the list, are left out.
    static DrawCallKey fromDrawCall(const DrawCall& call, std::span<const CallTile> callTiles);

    // XXH3-64 (seed 0) of the 88-byte little-endian form: the eight hashes, the five words
    // and a zero word.
    uint64_t hash() const;

    bool operator==(const DrawCallKey&) const = default;
};

struct DrawCallMask {
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    // Bit n set: DrawAttribute n takes part in matching. Only Combine, Texture, OtherMode
    // and GeometryMode mean anything; other bits are ignored.
    uint64_t attribute = 0;

    bool operator==(const DrawCallMask&) const = default;
};

} // namespace RO64
