#pragma once

// The renderer's ten samplers of one filter, by their U and V address modes. The shader library
// owns them; descriptor sets that bind them as immutable samplers take the table.

#include <array>
#include <cstdint>

#include "rhi/render_interface.h"

namespace RO64 {

namespace SamplerAddressing {
enum : uint32_t {
    WrapWrap = 0,
    WrapMirror = 1,
    WrapClamp = 2,
    MirrorWrap = 3,
    MirrorMirror = 4,
    MirrorClamp = 5,
    ClampWrap = 6,
    ClampMirror = 7,
    ClampClamp = 8,
    BorderBorder = 9,
    Count = 10,
};
}

using SamplerTable = std::array<const rhi::RenderSampler*, SamplerAddressing::Count>;

} // namespace RO64
