// Where requested textures go while texture dumping is on.
#pragma once

#include <cstdint>

#include "ro64/common/rdp/load_tile.h"

namespace RO64 {

// Implemented by the texture dump writer, which reads the TMEM image, the load list and
// guest memory that its owner gives it. Called after a texture was hashed, for every
// request, new or not; the writer keeps track of what it already wrote.
class TextureDumpHook {
public:
    virtual ~TextureDumpHook() = default;
    virtual void dumpTexture(uint64_t hash, const LoadTile& tile, uint16_t width, uint16_t height, int32_t tlut,
                             bool writePNG) = 0;
};

} // namespace RO64
