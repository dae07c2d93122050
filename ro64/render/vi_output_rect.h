// Where the VI image lands in the window: scaled to fit with its aspect ratio kept, centred,
// with black bars on the two sides that do not fit. The Game editor maps the mouse with it too.
#pragma once

#include <cstdint>

#include "rhi/render_interface.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/common/vi/vi_register_snapshot.h"

namespace RO64 {

struct VIOutputRect {
    rhi::RenderViewport viewport;
    rhi::RenderRect scissor;
};

// The image is the VI framebuffer when black borders are removed, else the console's whole
// 320 × 240 frame; it is `resolutionScale` / `downsampleDivisor` window pixels per N64 pixel
// before fitting. A window or an image without area gives an empty rectangle.
VIOutputRect computeOutputRect(uint32_t windowWidth, uint32_t windowHeight, const VIRegisterSnapshot& vi,
                               float2 resolutionScale, uint32_t downsampleDivisor, bool removeBlackBorders);

// Whether the image of `videoResolution` texels lands on whole window pixels, each texel on a
// whole number of them: then sharp-edged pixel scaling blends nothing, and shows what nearest
// sampling shows.
bool mapsTexelsToWholePixels(const rhi::RenderViewport& viewport, float2 videoResolution);

} // namespace RO64
