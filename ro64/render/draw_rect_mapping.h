// N64 rectangles (10.2 fixed point, in the framebuffer's native pixels) mapped into a scaled
// render target, with the extended aspect ratio's rules: a horizontal origin anchors an edge at
// a fraction of the framebuffer's width (0 left, 512 centre, 1024 right, 2048 none), content is
// squeezed toward its anchors by the horizontal scale, and origin-anchored edges snap to whole
// native pixels at the vertical scale and shift by the target's misalignment.
#pragma once

#include <cstdint>

#include "rhi/render_interface.h"
#include "ro64/common/math/fixed_rect.h"
#include "ro64/common/math/vector_math.h"

namespace RO64 {

constexpr uint16_t NoHorizontalOrigin = 2048;

rhi::RenderViewport viewportFromRect(const FixedRect& rect, float4 scale, int32_t fbWidth, float horizontalScale,
                                     float extPercentage, float misalignment, uint16_t leftOrigin,
                                     uint16_t rightOrigin);

// A null rectangle gives (0, 0, 0, 0).
rhi::RenderRect scissorFromRect(const FixedRect& rect, float4 scale, int32_t fbWidth, float horizontalScale,
                                float extPercentage, int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin);

} // namespace RO64
