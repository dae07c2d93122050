// The formats of the renderer's render targets, which every pipeline that draws into one must
// match: colour in 8 or, for high colour, 16 bits a channel, and 32-bit float depth.
#pragma once

#include "rhi/render_interface.h"

namespace RO64 {

constexpr rhi::RenderFormat renderTargetColorFormat(bool usesHDR) {
    return usesHDR ? rhi::RenderFormat::R16G16B16A16_UNORM : rhi::RenderFormat::R8G8B8A8_UNORM;
}

constexpr rhi::RenderFormat renderTargetDepthFormat() { return rhi::RenderFormat::D32_FLOAT; }

} // namespace RO64
