#pragma once

// The key of a specialized raster shader: the draw's RDP colour-combiner and other-mode words and
// the renderer's flags. The ubershader reads these words per draw; a specialized shader has them
// built in.

#include <cstdint>

namespace RO64 {

// Renderer flags of a draw. The shader system reads the bits below; the others pass to the shaders.
using RenderFlags = uint32_t;

namespace RenderFlag {
enum : uint32_t {
    NoDepthClip = 1u << 1,
    CullFront = 1u << 2,
    NoFlatColor = 1u << 3,  // the flat colour equals the smooth colour: no flat interpolant
    HighColorFormat = 1u << 29,
};
}

struct ShaderDescription {
    uint32_t ccL = 0;  // colour combiner, low word
    uint32_t ccH = 0;  // colour combiner, high word
    uint32_t omL = 0;  // other modes, low word (blender, depth and coverage)
    uint32_t omH = 0;  // other modes, high word (cycle type and the rest)
    RenderFlags flags = 0;

    // XXH3-64 of the 20 bytes, seed 0: the key of the shader cache.
    uint64_t hash() const;

    bool operator==(const ShaderDescription&) const = default;
};

static_assert(sizeof(ShaderDescription) == 20, "the description is hashed and uploaded as 20 bytes");

} // namespace RO64
