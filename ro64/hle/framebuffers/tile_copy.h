// Tile copies: GPU textures cut out of a render target for draws that sample a framebuffer
// instead of TMEM, the framebuffer regions they are cut from, and the TMEM regions whose
// contents came from a framebuffer.
#pragma once

#include <cstdint>
#include <memory>

#include <xxhash.h>

#include "rhi/render_interface.h"

namespace RO64 {

// A rectangle of a framebuffer, in its pixels. Hashed as a whole, so it holds no padding.
struct TileCopyRegion {
    uint32_t address = 0;  // the framebuffer's RDRAM address
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t zero[2] = {0, 0};
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t width = 0;       // the load's row width in pixels, or x1 - x0
    uint32_t ditherMode = 0;  // the framebuffer's dominant RGB dither mode

    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    uint64_t hash() const { return XXH3_64bits(this, sizeof(*this)); }
};
static_assert(sizeof(TileCopyRegion) == 32);

// TMEM words [start, end) whose contents came from a framebuffer (the address is the first
// field of the region). Upper-half regions of 32-bit RGBA loads are offset by 256 words.
struct TMEMRegion {
    uint32_t start = 0;
    uint32_t end = 0;
    TileCopyRegion region;
    uint64_t tileCopyId = 0;  // 0: none
    // The load's RDRAM range overlapped the framebuffer's current extent.
    bool overlap = false;
};

// What `FramebufferManager::findTileCopy` found; all zero when nothing matched.
struct TileCopyMatch {
    uint64_t tileCopyId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowWidth = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    bool reinterpret = false;
    bool fromOverlap = false;
};

struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<rhi::RenderTexture> texture;
    uint32_t textureWidth = 0;   // capacity, a multiple of 32
    uint32_t textureHeight = 0;
    uint32_t address = 0;        // the framebuffer's
    uint32_t x = 0;
    uint32_t y = 0;
    // The requested size until the copy is prepared, then the scaled size.
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t lastUsedFrame = 0;  // in manager frames
    uint8_t ulScaleS = 1;
    uint8_t ulScaleT = 1;
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    int32_t ditherOffset[2] = {0, 0};
    uint32_t ditherPattern = 0;
    float sampleScale = 1.0f;
    bool copyColor = false;
    bool copyDepth = false;
    bool newTexture = false;
    bool ignore = false;
    // Declared after the texture, which it draws into, so that it is released first.
    std::unique_ptr<rhi::RenderFramebuffer> framebuffer;
};

} // namespace RO64
