// Palettes of tile reinterpretations found in the texture cache: the TMEM texture of the
// cached texture that the palette's hash names.
#pragma once

#include "ro64/hle/framebuffers/palette_texture_lookup.h"

namespace RO64 {

class TextureCache;

class CachedPaletteTextures final : public PaletteTextureLookup {
public:
    explicit CachedPaletteTextures(TextureCache& cache) : cache(cache) {}

    rhi::RenderTexture* findPaletteTexture(uint64_t hash, uint64_t frame) override;

private:
    TextureCache& cache;
};

} // namespace RO64
