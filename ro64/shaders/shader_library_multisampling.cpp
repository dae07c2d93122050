// The shader library's pipelines that draw at the render targets' sample count or read a
// multisampled source, made again whenever the sample count changes.
#include "ro64/shaders/shader_library.h"

#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/framebuffer_renderer_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"
#include "ro64/shaders/library_descriptor_sets.h"
#include "ro64/shaders/library_pipeline_factory.h"
#include "ro64/shaders/modules/fbChangesDrawColorPS.h"
#include "ro64/shaders/modules/fbChangesDrawDepthPS.h"
#include "ro64/shaders/modules/raytracingFlowPS.h"
#include "ro64/shaders/modules/raytracingResolvePS.h"
#include "ro64/shaders/modules/renderTargetCopyDepthMS2PS.h"
#include "ro64/shaders/modules/renderTargetCopyDepthMS4PS.h"
#include "ro64/shaders/modules/renderTargetCopyDepthMS8PS.h"
#include "ro64/shaders/modules/renderTargetCopyDepthPS.h"
#include "ro64/shaders/modules/renderTargetCopyMS2PS.h"
#include "ro64/shaders/modules/renderTargetCopyMS4PS.h"
#include "ro64/shaders/modules/renderTargetCopyMS8PS.h"
#include "ro64/shaders/modules/renderTargetCopyPS.h"
#include "ro64/shaders/modules/rspVertexTestZAltCS.h"
#include "ro64/shaders/modules/rspVertexTestZCS.h"
#include "ro64/shaders/modules/textureResolve2PS.h"
#include "ro64/shaders/modules/textureResolve4PS.h"
#include "ro64/shaders/modules/textureResolve8PS.h"
#include "ro64/shaders/pass_constants.h"
#include "ro64/shaders/raster_descriptor_sets.h"
#include "ro64/shaders/raster_layout.h"
#include "ro64/shaders/vertex_pass_constants.h"

namespace RO64 {

namespace {

// Builds the graphics and compute pipelines that one sample count calls for. The caller's
// multisampling state is first turned into a small family of graphics states and a choice of
// shader forms. Each group of passes then fills the shared layout builder and hands it to the
// factory, so a pipeline takes the layout built most recently before it. The ray-tracing group
// also needs the clamp samplers to exist already; when one is missing, its two passes are marked
// as failed and the remaining groups are still attempted. The outcome is asked of the factory
// once, at the end.
constexpr rhi::RenderShaderStageFlags Pixel = rhi::RenderShaderStageFlag::PIXEL;

// The form of a shader compiled for the sample count; none for counts other than 2, 4 and 8.
std::span<const uint32_t> forSampleCount(uint32_t sampleCount, std::span<const uint32_t> two,
                                         std::span<const uint32_t> four, std::span<const uint32_t> eight) {
    // A count of 4 picks the second span. A count of 1 falls to the default, and the empty span it
    // returns tells the caller that there is no such shader.
    switch (sampleCount) {
    case 2:
        return two;
    case 4:
        return four;
    case 8:
        return eight;
    default:
        return {};
    }
}

} // namespace

// The colour format is taken from usesHDR at the moment of the call, so that flag must be settled
// first.
bool ShaderLibrary::setupMultisamplingShaders(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device,
                                              const MultisamplingState& multisampling) {
    LibraryPipelineFactory factory(renderInterface, device);
    const uint32_t samples = multisampling.sampleCount;
    const std::span<const uint32_t> copyMS = forSampleCount(
        samples, ShaderModules::renderTargetCopyMS2PS, ShaderModules::renderTargetCopyMS4PS,
        ShaderModules::renderTargetCopyMS8PS);
    const std::span<const uint32_t> copyDepthMS = forSampleCount(
        samples, ShaderModules::renderTargetCopyDepthMS2PS, ShaderModules::renderTargetCopyDepthMS4PS,
        ShaderModules::renderTargetCopyDepthMS8PS);
    const std::span<const uint32_t> resolve = forSampleCount(
        samples, ShaderModules::textureResolve2PS, ShaderModules::textureResolve4PS,
        ShaderModules::textureResolve8PS);
    // All three spans are chosen by the same count, so testing one answers for the others. With 1
    // sample this is false, and the three pipelines that depend on it are skipped without being
    // reported as failures.
    const bool perSampleCount = !resolve.empty();

    LibraryGraphicsState colorAtCount;
    colorAtCount.colorFormat = renderTargetColorFormat(usesHDR);
    colorAtCount.multisampling = multisampling;
    // The states are made by copying, so a field meant for all of them has to be set on
    // colorAtCount before this point. The depth states inherit the colour format as well.
    LibraryGraphicsState depthAtCount = colorAtCount;
    depthAtCount.writesDepth = true;
    LibraryGraphicsState color = colorAtCount;
    // A default-constructed multisampling state replaces the caller's, so `color` no longer
    // follows the sample count.
    color.multisampling = rhi::RenderMultisampling();
    LibraryGraphicsState depth = depthAtCount;
    depth.multisampling = rhi::RenderMultisampling();
    LibraryGraphicsState blendedAtCount = colorAtCount;
    blendedAtCount.alphaBlend = true;

    PipelineLayoutBuilder builder;
    const FramebufferChangesDrawDescriptorSet changesDraw;
    // Both draws below share these push constants and this descriptor set; they differ in pixel
    // shader and in whether depth is written.
    buildLibraryLayout(builder, sizeof(FbChangesDrawCommonCB), Pixel, {&changesDraw});
    factory.graphics(RO64_LIBRARY_MEMBER(fbChangesDrawColor), builder, {ShaderModules::fbChangesDrawColorPS},
                     colorAtCount);
    factory.graphics(RO64_LIBRARY_MEMBER(fbChangesDrawDepth), builder, {ShaderModules::fbChangesDrawDepthPS},
                     depthAtCount);

    // The multisampled-source forms draw with the single-source form's layout object; their own
    // layout members hold equal layouts.
    const TextureCopyDescriptorSet textureCopySet;
    buildLibraryLayout(builder, sizeof(RenderTargetCopyCB), Pixel, {&textureCopySet});
    factory.graphics(RO64_LIBRARY_MEMBER(renderTargetCopy), builder, {ShaderModules::renderTargetCopyPS}, color);
    if (perSampleCount) {
        // Has to follow the single-source copy above, whose layout object it borrows. It draws
        // with the state at the sample count, whereas the single-source form does not.
        factory.graphics(RO64_LIBRARY_MEMBER(renderTargetCopyMS), builder, {copyMS}, colorAtCount,
                         renderTargetCopyLayout.get());
    }
    factory.graphics(RO64_LIBRARY_MEMBER(renderTargetCopyDepth), builder, {ShaderModules::renderTargetCopyDepthPS},
                     depth);
    if (perSampleCount) {
        factory.graphics(RO64_LIBRARY_MEMBER(renderTargetCopyDepthMS), builder, {copyDepthMS}, depthAtCount,
                         renderTargetCopyDepthLayout.get());
    }

    // The ray-tracing passes hold the samplers that setupCommonShaders made.
    const SamplerTable linear = linearSamplerTable();
    const SamplerTable nearest = nearestSamplerTable();
    // Either sampler being null rules out both passes, although the flow pass uses only the linear
    // one, because the resolve layout is given both tables.
    if (linear[SamplerAddressing::ClampClamp] != nullptr && nearest[SamplerAddressing::ClampClamp] != nullptr) {
        const RaytracingFlowDescriptorSet flow(linear[SamplerAddressing::ClampClamp]);
        buildLibraryLayout(builder, 0, Pixel, {&flow});
        factory.graphics(RO64_LIBRARY_MEMBER(raytracingFlow), builder, {ShaderModules::raytracingFlowPS},
                         blendedAtCount);
        // The layout also depends on whether the device reports ray tracing, so it can differ
        // between devices.
        buildRasterLayout(builder, RasterLayoutKind::RaytracingResolve, linear, nearest,
                          device->getCapabilities().raytracing);
        factory.graphics(RO64_LIBRARY_MEMBER(raytracingResolve), builder, {ShaderModules::raytracingResolvePS},
                         blendedAtCount);
    } else {
        factory.fail("raytracingFlow");
        factory.fail("raytracingResolve");
    }

    const FramebufferRendererUploadDescriptorSet vertexTest;
    const FramebufferRendererDrawDescriptorSet rendererDraw;
    // The only layout here that is visible to the compute stage; both vertex test shaders use it.
    buildLibraryLayout(builder, sizeof(RSPVertexTestZCB), rhi::RenderShaderStageFlag::COMPUTE,
                       {&vertexTest, &rendererDraw});
    factory.compute(RO64_LIBRARY_MEMBER(rspVertexTestZ), builder, {ShaderModules::rspVertexTestZCS}, 1, 1);
    factory.compute(RO64_LIBRARY_MEMBER(rspVertexTestZAlt), builder, {ShaderModules::rspVertexTestZAltCS}, 1, 1);

    if (perSampleCount) {
        // The descriptor set is the one the copies use, but the push constants have another type,
        // so the layout is built afresh.
        buildLibraryLayout(builder, sizeof(TextureCopyCB), Pixel, {&textureCopySet});
        // Reads a multisampled source yet draws with `color`, because a resolve writes a target
        // that is not multisampled.
        factory.graphics(RO64_LIBRARY_MEMBER(textureResolve), builder, {resolve}, color);
    }
    return factory.succeeded();
}

} // namespace RO64
