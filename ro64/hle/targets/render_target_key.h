// The keys by which render targets and the framebuffers that draw into a colour and depth
// target pair are found. Both are hashed as raw bytes, so they hold no padding.
#pragma once

#include <cstdint>

#include <xxhash.h>

namespace RO64 {

struct RenderTargetKey {
    static constexpr uint32_t ColorType = 1;
    static constexpr uint32_t DepthType = 2;

    uint32_t address = 0;  // RDRAM address of the framebuffer
    uint32_t width = 0;    // framebuffer width in N64 pixels
    uint32_t siz = 0;      // the framebuffer's pixel size code
    uint32_t type = 0;     // ColorType or DepthType

    bool isEmpty() const { return width == 0 || type == 0; }
    uint64_t hash() const { return XXH3_64bits(this, sizeof(*this)); }
};
static_assert(sizeof(RenderTargetKey) == 16);

// A colour target, a depth target (all zero when there is none) and a value of the frame
// pipeline's own. Callers start from a zero-filled key.
struct RenderTargetPairKey {
    RenderTargetKey color;
    RenderTargetKey depth;
    uint32_t extra = 0;

    uint64_t hash() const { return XXH3_64bits(this, sizeof(*this)); }
};
static_assert(sizeof(RenderTargetPairKey) == 36);

} // namespace RO64
