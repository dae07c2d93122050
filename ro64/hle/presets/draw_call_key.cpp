/*
 * Builds a draw call's key from its state words and texture hashes, and reduces a key to one
 * 64-bit hash over a fixed byte layout.
 */
#include "ro64/hle/presets/draw_call_key.h"

#include <bit>
#include <cstring>

#include <xxhash.h>

namespace RO64 {

namespace {

constexpr size_t HashInputSize = 88;

} // namespace

DrawCallKey DrawCallKey::fromDrawCall(const DrawCall& call, std::span<const CallTile> callTiles) {
    DrawCallKey key;
    key.combineL = call.combinerWord0();
    key.combineH = call.combinerWord1();
    key.otherModeL = call.otherModeL();
    key.otherModeH = call.otherModeH();
    key.geometryMode = call.geometryMode;
    const size_t first = call.tileIndex;
    // Tile i goes to slot i even when an earlier tile was skipped, so a skipped tile leaves a zero
    // gap.
    for (size_t i = 0; i < call.tileCount && i < HashCount && first + i < callTiles.size(); ++i) {
        const CallTile& tile = callTiles[first + i];
        if (tile.usesTileCopy == 0) {
            key.tmemHashes[i] = tile.textureHash;
        }
    }
    return key;
}

uint64_t DrawCallKey::hash() const {
    static_assert(std::endian::native == std::endian::little, "the hash input is little-endian");
    // The sixth word makes 64 + 24 = 88 bytes; building the buffer by hand keeps indeterminate
    // struct padding out of the hash.
    const uint32_t words[] = {combineL, combineH, otherModeL, otherModeH, geometryMode, 0};
    uint8_t input[HashInputSize];
    static_assert(sizeof(tmemHashes) + sizeof(words) == HashInputSize);
    std::memcpy(input, tmemHashes, sizeof(tmemHashes));
    std::memcpy(input + sizeof(tmemHashes), words, sizeof(words));
    return XXH3_64bits(input, HashInputSize);
}

} // namespace RO64
