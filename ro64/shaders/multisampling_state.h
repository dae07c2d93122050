#pragma once

// How many samples the render targets and raster pipelines use, and where each lies in a pixel.
// It is the interface's multisampling record, so it is copied straight into texture and pipeline
// descriptions.

#include <cstdint>

#include "rhi/render_interface.h"

namespace RO64 {

struct MultisamplingState : rhi::RenderMultisampling {
    // One sample at the device's standard position.
    MultisamplingState() = default;

    // The requested count with the renderer's sample positions, in eighths of a pixel from its
    // top-left corner. Without programmable sample positions the renderer does not multisample,
    // so the count is then 1 whatever was asked.
    MultisamplingState(uint32_t requestedSampleCount, bool sampleLocationsSupported);
};

static_assert(sizeof(MultisamplingState) == sizeof(rhi::RenderMultisampling),
              "the state adds nothing to the interface's record");

} // namespace RO64
