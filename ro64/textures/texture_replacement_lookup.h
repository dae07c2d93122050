// Whether the loaded texture packs replace a texture, as the display-list state asks the cache.
#pragma once

#include <cstdint>

namespace RO64 {

// Implemented by the texture cache. Background commands ask it before they load a background
// in strips, so that a replaced background is drawn as one texture.
class TextureReplacementLookup {
public:
    virtual ~TextureReplacementLookup() = default;
    virtual bool hasReplacement(uint64_t hash) = 0;
};

} // namespace RO64
