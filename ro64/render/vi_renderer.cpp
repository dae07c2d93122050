/*
 * Draws the presented texture into the window with one three-vertex draw. The output rectangle
 * comes first, because the choice of filter depends on it; the filter then picks the pipeline, its
 * layout and its sampler. The descriptor set outlives the call and is made anew when the sampler
 * changes, while its texture is written on every call.
 */
#include "ro64/render/vi_renderer.h"

#include "ro64/hle/workload/present_queue.h"
#include "ro64/render/vi_output_rect.h"
#include "ro64/shaders/descriptor_sets/vi_descriptor_set.h"
#include "ro64/shaders/image_pass_constants.h"
#include "ro64/shaders/sampler_table.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

namespace {

// Borrowed pointers into the shader library, which must outlive the draw that uses them.
struct VIPipeline {
    const rhi::RenderPipeline* pipeline = nullptr;
    const rhi::RenderPipelineLayout* layout = nullptr;
    const rhi::RenderSampler* sampler = nullptr;
};

// Border samplers: whatever lies outside the image is black.
VIPipeline pipelineFor(UserConfiguration::Filtering filtering, const ShaderLibrary& library) {
    const rhi::RenderSampler* nearest = library.nearestSamplers[SamplerAddressing::BorderBorder].get();
    const rhi::RenderSampler* linear = library.linearSamplers[SamplerAddressing::BorderBorder].get();
    switch (filtering) {
    case UserConfiguration::Filtering::Nearest:
        return {library.videoInterfaceNearest.get(), library.videoInterfaceNearestLayout.get(), nearest};
    case UserConfiguration::Filtering::AntiAliasedPixelScaling:
        return {library.videoInterfacePixelScaling.get(), library.videoInterfacePixelScalingLayout.get(), linear};
    // Linear, and any value without a case of its own, ends here.
    default:
        return {library.videoInterfaceLinear.get(), library.videoInterfaceLinearLayout.get(), linear};
    }
}

} // namespace

VIRenderer::VIRenderer() = default;
VIRenderer::~VIRenderer() = default;

void VIRenderer::render(const RenderParams& params) {
    const VIRegisterSnapshot& vi = params.present->vi;
    const VIOutputRect rect = computeOutputRect(params.windowWidth, params.windowHeight, vi, params.resolutionScale.xy(),
                                                params.downsampleDivisor, params.removeBlackBorders);
    const VIFramebufferSize size = vi.fbDimensions();
    const float divisor = float(params.downsampleDivisor != 0 ? params.downsampleDivisor : 1);
    // Measured from the VI framebuffer even when black borders are kept, though `rect` then comes
    // from the 320 × 240 frame. A 320 × 240 framebuffer at scale 4 with divisor 2 gives 640 × 480.
    const float2 videoResolution(float(size.width) * params.resolutionScale.x / divisor,
                                 float(size.height) * params.resolutionScale.y / divisor);
    // Pixel scaling on whole pixels is the nearest picture, which costs a fraction of it.
    UserConfiguration::Filtering filtering = params.filtering;
    // A 1280 × 960 viewport at whole coordinates shows 640 × 480 texels at 2 pixels each, so this
    // switches to nearest.
    if (filtering == UserConfiguration::Filtering::AntiAliasedPixelScaling &&
        mapsTexelsToWholePixels(rect.viewport, videoResolution)) {
        filtering = UserConfiguration::Filtering::Nearest;
    }
    const VIPipeline chosen = pipelineFor(filtering, *params.shaderLibrary);
    // The sampler is handed over when the set is constructed, so another sampler needs another
    // set. Linear and pixel scaling share one sampler, and switching between those two keeps the
    // set.
    if (descriptorSet == nullptr || descriptorSampler != chosen.sampler) {
        descriptorSet = std::make_unique<VIDescriptorSet>(chosen.sampler, params.device);
        descriptorSampler = chosen.sampler;
    }
    rhi::RenderDescriptorSet* set = descriptorSet->get();
    if (set != nullptr) {
        set->setTexture(descriptorSet->gInput, params.texture, rhi::RenderTextureLayout::SHADER_READ);
    }

    rhi::RenderCommandList* list = params.commandList;
    list->setViewports(&rect.viewport, 1);
    list->setScissors(&rect.scissor, 1);

    VideoInterfaceCB constants;
    constants.videoResolution[0] = videoResolution.x;
    constants.videoResolution[1] = videoResolution.y;
    constants.textureResolution[0] = float(params.textureWidth);
    constants.textureResolution[1] = float(params.textureHeight);
    constants.gamma = vi.gamma();

    list->setPipeline(chosen.pipeline);
    list->setGraphicsPipelineLayout(chosen.layout);
    list->setGraphicsDescriptorSet(set, 0);
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    // No vertex buffer is bound, so the vertex shader has to derive the three corners from the
    // vertex index.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
}

} // namespace RO64
