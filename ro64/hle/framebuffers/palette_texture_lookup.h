// How a tile reinterpretation finds the palette it reads: the texture cache answers by the
// palette's TMEM hash. Declared here so that the framebuffer code does not depend on the
// cache's own types.
#pragma once

#include <cstdint>

#include "rhi/render_interface.h"

namespace RO64 {

class PaletteTextureLookup {
public:
    virtual ~PaletteTextureLookup() = default;
    // The TMEM texture of the cached texture with that hash, marked used in `frame`; null
    // when there is none. The texture stays alive while the caller holds a texture lock.
    virtual rhi::RenderTexture* findPaletteTexture(uint64_t hash, uint64_t frame) = 0;
};

} // namespace RO64
