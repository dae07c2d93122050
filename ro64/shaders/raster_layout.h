#pragma once

// The raster layout: the pipeline layout of the ubershader, of every specialized raster shader
// and of the framebuffer renderer's draws. Sets 0 to 3 are RasterDescriptorSet, the texture array
// (gTextures), the texture array again (gTMEM) and FramebufferRendererDrawDescriptorSet.

#include "ro64/shaders/pipeline_layout_builder.h"
#include "ro64/shaders/sampler_table.h"

namespace RO64 {

// The size of the raster draws' push constants (RasterParams), read by the vertex and pixel stages.
constexpr uint32_t RasterParamsSize = 64;

enum class RasterLayoutKind {
    Raster,         // RasterParams as push constants, vertex input allowed
    RaytracingResolve,  // the shader library's resolve pass: no push constants, no vertex input
};

// Opens the builder, adds the raster layout and closes it. The sets are built without a device,
// for their descriptions only; `raytracing` is the device's capability.
void buildRasterLayout(PipelineLayoutBuilder& builder, RasterLayoutKind kind, const SamplerTable& linearSamplers,
                       const SamplerTable& nearestSamplers, bool raytracing);

} // namespace RO64
