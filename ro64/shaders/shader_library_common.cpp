// The shader library's samplers and the pipelines that do not depend on the sample count.
#include "ro64/shaders/shader_library.h"

#include <algorithm>

#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/framebuffer_renderer_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/texture_decode_descriptor_set.h"
#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/vi_descriptor_set.h"
#include "ro64/shaders/image_pass_constants.h"
#include "ro64/shaders/library_descriptor_sets.h"
#include "ro64/shaders/library_pipeline_factory.h"
#include "ro64/shaders/modules/bicubicScalingCS.h"
#include "ro64/shaders/modules/boxFilterCS.h"
#include "ro64/shaders/modules/fbChangesClearCS.h"
#include "ro64/shaders/modules/fbChangesCompareCS.h"
#include "ro64/shaders/modules/fbChangesFullCS.h"
#include "ro64/shaders/modules/fbReadbackCS.h"
#include "ro64/shaders/modules/fbReadbackFormat5CS.h"
#include "ro64/shaders/modules/fbReadbackFormat5MSCS.h"
#include "ro64/shaders/modules/fbReinterpretCS.h"
#include "ro64/shaders/modules/histogramAverageCS.h"
#include "ro64/shaders/modules/histogramClearCS.h"
#include "ro64/shaders/modules/histogramSetCS.h"
#include "ro64/shaders/modules/idleCS.h"
#include "ro64/shaders/modules/luminanceHistogramCS.h"
#include "ro64/shaders/modules/raytracingComposePS.h"
#include "ro64/shaders/modules/rspModifyCS.h"
#include "ro64/shaders/modules/rspProcessCS.h"
#include "ro64/shaders/modules/rspSmoothNormalCS.h"
#include "ro64/shaders/modules/rspWorldCS.h"
#include "ro64/shaders/modules/textureCopyPS.h"
#include "ro64/shaders/modules/textureDecodeCS.h"
#include "ro64/shaders/modules/textureResampleCS.h"
#include "ro64/shaders/modules/videoInterfacePS.h"
#include "ro64/shaders/modules/videoInterfacePixelScalingPS.h"
#include "ro64/shaders/pass_constants.h"
#include "ro64/shaders/texture_decode_constants.h"
#include "ro64/shaders/vertex_pass_constants.h"

namespace RO64 {

namespace {

// Makes the samplers first and then, one by one, the compute and graphics pipelines whose form
// does not depend on the sample count. Two local helpers do the work: each describes a layout in
// one shared builder and at once hands it, with the shader and the library member to fill, to one
// factory. A pipeline that cannot be made does not stop the rest, since the outcome is read from
// the factory only at the end. Missing samplers do stop the set-up, before any layout is
// described.
constexpr rhi::RenderShaderStageFlags Compute = rhi::RenderShaderStageFlag::COMPUTE;
constexpr rhi::RenderShaderStageFlags Pixel = rhi::RenderShaderStageFlag::PIXEL;

// An unmade sampler shows up as a null entry, so one gap is enough: if only entry 4 is null, the
// search stops there, short of the end, and the set counts as incomplete.
bool complete(const SamplerTable& samplers) {
    return std::find(samplers.begin(), samplers.end(), nullptr) == samplers.end();
}

} // namespace

// Tries both sets before checking either. Each call remakes every sampler and releases the ones
// held before, so it must not run once a layout holds them as immutable samplers.
bool ShaderLibrary::setupSamplers(rhi::RenderDevice* device) {
    createSamplerSet(device, rhi::RenderFilter::NEAREST, nearestSamplers);
    createSamplerSet(device, rhi::RenderFilter::LINEAR, linearSamplers);
    const bool nearestMade = complete(nearestSamplerTable());
    if (!nearestMade || !complete(linearSamplerTable())) {
        // At least one set is incomplete here, so if the nearest set was made the linear one is at
        // fault. When both have gaps, only nearestSamplers is named.
        reportUnmadeLibraryMember(nearestMade ? "linearSamplers" : "nearestSamplers");
        return false;
    }
    return true;
}

// The check below calls setupSamplers only if a table has a gap. Samplers made earlier are thus
// kept, and a layout that already holds them, such as the ubershader's, stays valid.
bool ShaderLibrary::setupCommonShaders(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device) {
    // The layouts hold the samplers as immutable ones: without every one of them none is made.
    if ((!complete(nearestSamplerTable()) || !complete(linearSamplerTable())) && !setupSamplers(device)) {
        return false;
    }
    LibraryPipelineFactory factory(renderInterface, device);
    // Taken only after the check above: the tables are copies of pointers, so ones read before the
    // samplers were made would still hold nulls.
    const SamplerTable nearest = nearestSamplerTable();
    const SamplerTable linear = linearSamplerTable();

    // Built without a device: the layouts need only their descriptions.
    const TextureSamplingDescriptorSet textureSampling(nearest[SamplerAddressing::ClampClamp]);
    const TextureDrawDescriptorSet textureDraw;
    const FramebufferUploadDescriptorSet upload;
    const FramebufferUploadSourceDescriptorSet uploadSource;
    const FramebufferChangesDescriptorSet changes;
    const FramebufferReinterpretDescriptorSet reinterpret;
    const FramebufferReadbackDescriptorSet readback;
    const FramebufferReadbackTargetDescriptorSet readbackTarget;
    const HistogramAverageDescriptorSet histogramAverageSet;
    const HistogramClearDescriptorSet histogramClearSet;
    const HistogramSetDescriptorSet histogramSetSet;
    const LuminanceHistogramDescriptorSet luminanceHistogramSet;
    const FramebufferRendererCommonDescriptorSet rendererCommon;
    const FramebufferRendererBufferDescriptorSet rendererBuffer;
    const FramebufferRendererAuxDescriptorSet rendererAux;
    const WorkloadDrawDataDescriptorSet workloadDrawData;

    // One builder serves every layout in turn. Each helper fills it just before the factory reads
    // it, so those two steps must stay together and in that order.
    PipelineLayoutBuilder builder;
    // The sets are passed as pointers to the locals above, which outlive the calls. A push
    // constant size of 0 goes with a program that takes no constants. The last two arguments are
    // the group size: 8 by 8 for most image passes, 64 by 1 for vertex passes and 1 by 1 where a
    // single thread is enough.
    const auto compute = [&](LibraryMember member, std::span<const uint32_t> shader, uint32_t pushConstantSize,
                             std::initializer_list<const DescriptorSetBuilder*> sets, uint32_t groupX,
                             uint32_t groupY) {
        buildLibraryLayout(builder, pushConstantSize, Compute, sets);
        factory.compute(member, builder, {shader}, groupX, groupY);
    };
    compute(RO64_LIBRARY_MEMBER(bicubicScaling), ShaderModules::bicubicScalingCS, sizeof(BicubicCB),
            {&textureSampling}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(boxFilter), ShaderModules::boxFilterCS, sizeof(BoxFilterCB), {&textureDraw}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(idle), ShaderModules::idleCS, 0, {}, 1, 1);
    compute(RO64_LIBRARY_MEMBER(fbChangesClear), ShaderModules::fbChangesClearCS, 0, {&upload}, 1, 1);
    // Comparing and full uploads get the same constants and the same two sets in the same order,
    // so the code that binds them can prepare either one alike. Change both together.
    compute(RO64_LIBRARY_MEMBER(fbChangesCompare), ShaderModules::fbChangesCompareCS, sizeof(FbCommonCB),
            {&uploadSource, &changes}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(fbChangesFull), ShaderModules::fbChangesFullCS, sizeof(FbCommonCB),
            {&uploadSource, &changes}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(fbReinterpret), ShaderModules::fbReinterpretCS, sizeof(FbReinterpretCB),
            {&reinterpret}, 8, 8);
    // The three readbacks differ only in their program; their sets, constants and group size must
    // stay in step.
    compute(RO64_LIBRARY_MEMBER(fbReadback), ShaderModules::fbReadbackCS, sizeof(FbCommonCB),
            {&readback, &readbackTarget}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(fbReadbackFormat5), ShaderModules::fbReadbackFormat5CS, sizeof(FbCommonCB),
            {&readback, &readbackTarget}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(fbReadbackFormat5MS), ShaderModules::fbReadbackFormat5MSCS, sizeof(FbCommonCB),
            {&readback, &readbackTarget}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(textureResample), ShaderModules::textureResampleCS, sizeof(TextureCB),
            {&textureSampling}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(histogramAverage), ShaderModules::histogramAverageCS, sizeof(HistogramAverageCB),
            {&histogramAverageSet}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(histogramClear), ShaderModules::histogramClearCS, 0, {&histogramClearSet}, 8, 8);
    compute(RO64_LIBRARY_MEMBER(histogramSet), ShaderModules::histogramSetCS, sizeof(HistogramSetCB),
            {&histogramSetSet}, 1, 1);
    compute(RO64_LIBRARY_MEMBER(luminanceHistogram), ShaderModules::luminanceHistogramCS,
            sizeof(LuminanceHistogramCB), {&luminanceHistogramSet}, 8, 8);
    // With 64 vertices to a group, a dispatch has to round up: 100 vertices take two groups, the
    // second covering the last 36.
    compute(RO64_LIBRARY_MEMBER(rspModify), ShaderModules::rspModifyCS, sizeof(RSPModifyCB), {&rendererCommon}, 64,
            1);
    compute(RO64_LIBRARY_MEMBER(rspProcess), ShaderModules::rspProcessCS, sizeof(RSPProcessCB), {&rendererBuffer},
            64, 1);
    compute(RO64_LIBRARY_MEMBER(rspSmoothNormal), ShaderModules::rspSmoothNormalCS, sizeof(RSPSmoothNormalCB),
            {&rendererAux}, 64, 1);
    compute(RO64_LIBRARY_MEMBER(rspWorld), ShaderModules::rspWorldCS, sizeof(RSPWorldCB), {&workloadDrawData}, 64, 1);
    const TextureDecodeDescriptorSet textureDecodeSet;
    compute(RO64_LIBRARY_MEMBER(textureDecode), ShaderModules::textureDecodeCS, sizeof(TextureDecodeBatchCB),
            {&textureDecodeSet}, 8, 8);

    const RaytracingComposeDescriptorSet compose(linear[SamplerAddressing::ClampClamp]);
    const TextureCopyDescriptorSet textureCopySet;
    // The VI sets use border addressing, so that a position outside the image reads opaque black
    // instead of repeating the image's edge pixels.
    const VIDescriptorSet viNearest(nearest[SamplerAddressing::BorderBorder]);
    const VIDescriptorSet viLinear(linear[SamplerAddressing::BorderBorder]);
    // Describes the sets and constants for the pixel stage alone and takes exactly one set.
    // Whatever the state does not set here keeps its default.
    const auto graphics = [&](LibraryMember member, std::span<const uint32_t> shader, uint32_t pushConstantSize,
                              const DescriptorSetBuilder& set, rhi::RenderFormat colorFormat, bool alphaBlend) {
        buildLibraryLayout(builder, pushConstantSize, Pixel, {&set});
        // A fresh state for each call keeps one pipeline's settings, such as the blending of
        // raytracingCompose, from reaching the next.
        LibraryGraphicsState state;
        state.colorFormat = colorFormat;
        state.alphaBlend = alphaBlend;
        factory.graphics(member, builder, {shader}, state);
    };
    // A pipeline's colour format has to match the target it draws into, so this must change along
    // with the swap chain's format.
    constexpr rhi::RenderFormat Swapchain = rhi::RenderFormat::B8G8R8A8_UNORM;
    graphics(RO64_LIBRARY_MEMBER(raytracingCompose), ShaderModules::raytracingComposePS, 0, compose,
             rhi::RenderFormat::R32G32B32A32_FLOAT, true);
    // The format is fixed when the pipeline is made: changing usesHDR afterwards would leave this
    // pipeline with the old one.
    graphics(RO64_LIBRARY_MEMBER(textureCopy), ShaderModules::textureCopyPS, sizeof(TextureCopyCB), textureCopySet,
             renderTargetColorFormat(usesHDR), false);
    // The nearest and linear forms share one program and differ only in the sampler built into
    // their layouts, which is why each needs its own layout and pipeline.
    graphics(RO64_LIBRARY_MEMBER(videoInterfaceNearest), ShaderModules::videoInterfacePS, sizeof(VideoInterfaceCB),
             viNearest, Swapchain, false);
    graphics(RO64_LIBRARY_MEMBER(videoInterfaceLinear), ShaderModules::videoInterfacePS, sizeof(VideoInterfaceCB),
             viLinear, Swapchain, false);
    graphics(RO64_LIBRARY_MEMBER(videoInterfacePixelScaling), ShaderModules::videoInterfacePixelScalingPS,
             sizeof(VideoInterfaceCB), viLinear, Swapchain, false);
    // Covers every pipeline above, as the results of the single calls are not looked at.
    return factory.succeeded();
}

} // namespace RO64
