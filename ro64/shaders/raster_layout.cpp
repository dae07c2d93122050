// Building the raster layout.
#include "ro64/shaders/raster_layout.h"

#include "ro64/shaders/raster_descriptor_sets.h"

namespace RO64 {

// Builds the layout as one begin-to-end sequence, in which the order of the added sets gives them
// their numbers, 0 to 3. Both kinds get the same four sets and differ only in push constants and
// the vertex input flag.
void buildRasterLayout(PipelineLayoutBuilder& builder, RasterLayoutKind kind, const SamplerTable& linearSamplers,
                       const SamplerTable& nearestSamplers, bool raytracing) {
    const bool raster = kind == RasterLayoutKind::Raster;
    builder.begin(false, raster);
    if (raster) {
        builder.addPushConstant(0, 0, RasterParamsSize,
                                rhi::RenderShaderStageFlag::VERTEX | rhi::RenderShaderStageFlag::PIXEL);
    }
    const RasterDescriptorSet rasterSet(linearSamplers, nearestSamplers, raytracing);
    const TextureArrayDescriptorSet textures(TextureArrayDescriptorSet::MaxTextures);
    const FramebufferRendererDrawDescriptorSet framebuffer;
    builder.addDescriptorSet(rasterSet.desc());
    builder.addDescriptorSet(textures.desc());  // gTextures
    // The same description is added again because both arrays have one shape; only the set number
    // tells them apart.
    builder.addDescriptorSet(textures.desc());  // gTMEM
    builder.addDescriptorSet(framebuffer.desc());
    builder.end();
}

} // namespace RO64
