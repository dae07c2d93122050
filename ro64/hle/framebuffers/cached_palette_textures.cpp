/*
 * Resolves a palette hash to a TMEM texture through the texture cache, in two steps.
 */
#include "ro64/hle/framebuffers/cached_palette_textures.h"

#include "ro64/textures/texture_cache.h"

namespace RO64 {

rhi::RenderTexture* CachedPaletteTextures::findPaletteTexture(uint64_t hash, uint64_t frame) {
    uint32_t index = 0;
    // index is meaningful only after a hit. The result may also be null on a hit, and the cached
    // texture keeps ownership of it.
    if (!cache.useTexture(hash, frame, index)) {
        return nullptr;
    }
    CachedTexture* texture = cache.getTexture(index);
    return texture != nullptr ? texture->tmem.get() : nullptr;
}

} // namespace RO64
