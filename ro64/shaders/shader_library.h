// The fixed pipelines of the renderer: every sampler, pipeline layout and pipeline that does not
// depend on a game's combiner settings, made from the embedded programs, and the two flags that
// choose render-target formats and resolves. The frame pipeline, render targets, framebuffer
// storage and the texture cache bind these members directly.
//
// Each pipeline member `name` has a layout member `nameLayout`. A member that the device could
// not create stays empty, and the set-up call that made it says so.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/shaders/multisampling_state.h"
#include "ro64/shaders/sampler_table.h"

namespace RO64 {

class ShaderLibrary {
public:
    // Every member empty.
    ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
        : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // Creates the samplers alone, so that the ubershader, whose layout holds them, can start
    // building before the library's pipelines are made. False, with the set named on standard
    // error, when a sampler could not be made.
    bool setupSamplers(rhi::RenderDevice* device);
    // Creates the samplers unless setupSamplers made them, and every pipeline that does not
    // depend on the sample count. Called once, after the device exists. False when any member
    // could not be made: each such member is named once on standard error, and the renderer's
    // set-up stops.
    bool setupCommonShaders(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device);
    // Creates or replaces the pipelines that draw into multisampled targets, at set-up and
    // whenever the sample count changes; each member it assigns releases what it held. The
    // three that read a multisampled source (renderTargetCopyMS, renderTargetCopyDepthMS,
    // textureResolve) exist for 2, 4 and 8 samples: any other count keeps what they hold. False,
    // as above, when a member could not be made.
    bool setupMultisamplingShaders(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device,
                                   const MultisamplingState& multisampling);

    // The samplers as the descriptor sets that bind them take them.
    SamplerTable linearSamplerTable() const;
    SamplerTable nearestSamplerTable() const;

    // Render targets use the 16-bit-per-channel colour format.
    bool usesHDR = false;
    // Render-target resolves use the device's resolve commands instead of a shader. The Game
    // editor switches it while the other threads resolve: read and written relaxed.
    std::atomic<bool> usesHardwareResolve{false};

    // By SamplerAddressing: linear (anisotropic) and nearest filtering. Declared first, so that
    // the layouts that hold them as immutable samplers go before them.
    std::array<std::unique_ptr<rhi::RenderSampler>, SamplerAddressing::Count> linearSamplers;
    std::array<std::unique_ptr<rhi::RenderSampler>, SamplerAddressing::Count> nearestSamplers;

    // Layouts before the pipelines, so that the pipelines are released first.
    std::unique_ptr<rhi::RenderPipelineLayout> bicubicScalingLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> boxFilterLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> idleLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesClearLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesCompareLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesFullLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReinterpretLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReadbackLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReadbackFormat5Layout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReadbackFormat5MSLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> textureResampleLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> histogramAverageLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> histogramClearLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> histogramSetLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> luminanceHistogramLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> rspModifyLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> rspProcessLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> rspSmoothNormalLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> rspWorldLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> textureDecodeLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> raytracingComposeLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> textureCopyLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> videoInterfaceNearestLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> videoInterfaceLinearLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> videoInterfacePixelScalingLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesDrawColorLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesDrawDepthLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyMSLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyDepthLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyDepthMSLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> raytracingFlowLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> raytracingResolveLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> rspVertexTestZLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> rspVertexTestZAltLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> textureResolveLayout;

    // Compute, 8 × 8 groups over the output: bicubic scaling, downsampling by a box filter
    // (the texture to read, then the one to write), and resampling.
    std::unique_ptr<rhi::RenderPipeline> bicubicScaling;
    std::unique_ptr<rhi::RenderPipeline> boxFilter;
    // Compute: does nothing; the idle thread dispatches it.
    std::unique_ptr<rhi::RenderPipeline> idle;
    // Compute: the changed-pixel counter's clear (one group), and RAM uploads into pooled
    // textures with and without counting the pixels that differ from the previous image.
    std::unique_ptr<rhi::RenderPipeline> fbChangesClear;
    std::unique_ptr<rhi::RenderPipeline> fbChangesCompare;
    std::unique_ptr<rhi::RenderPipeline> fbChangesFull;
    // Compute: a tile copy reinterpreted as another pixel size or format.
    std::unique_ptr<rhi::RenderPipeline> fbReinterpret;
    // Compute: render targets written back as guest pixels, for colour, depth and
    // multisampled depth.
    std::unique_ptr<rhi::RenderPipeline> fbReadback;
    std::unique_ptr<rhi::RenderPipeline> fbReadbackFormat5;
    std::unique_ptr<rhi::RenderPipeline> fbReadbackFormat5MS;
    std::unique_ptr<rhi::RenderPipeline> textureResample;
    // Compute: the luminance histogram of an HDR image, its clear, its adapted average and a
    // set value for that average.
    std::unique_ptr<rhi::RenderPipeline> histogramAverage;
    std::unique_ptr<rhi::RenderPipeline> histogramClear;
    std::unique_ptr<rhi::RenderPipeline> histogramSet;
    std::unique_ptr<rhi::RenderPipeline> luminanceHistogram;
    // Compute, 64 vertices a group: the vertex passes (position modify, process, smooth
    // normals, world transform).
    std::unique_ptr<rhi::RenderPipeline> rspModify;
    std::unique_ptr<rhi::RenderPipeline> rspProcess;
    std::unique_ptr<rhi::RenderPipeline> rspSmoothNormal;
    std::unique_ptr<rhi::RenderPipeline> rspWorld;
    // Compute, 8 × 8 groups: a batch of tiles' texels decoded from their TMEM textures into
    // their RGBA32 storage textures (TextureDecodeBatchCB, the batch's TextureDecodeRecords;
    // a TextureDecodeDescriptorSet).
    std::unique_ptr<rhi::RenderPipeline> textureDecode;
    // Graphics, one sample: the ray-traced layers composed into an RGBA32F target.
    std::unique_ptr<rhi::RenderPipeline> raytracingCompose;
    // Graphics, one sample: a texture copied into a colour attachment (tile copies and
    // copies between targets).
    std::unique_ptr<rhi::RenderPipeline> textureCopy;
    // Graphics into the swap chain's BGRA8: the VI image with the user's filter.
    std::unique_ptr<rhi::RenderPipeline> videoInterfaceNearest;
    std::unique_ptr<rhi::RenderPipeline> videoInterfaceLinear;
    std::unique_ptr<rhi::RenderPipeline> videoInterfacePixelScaling;
    // Graphics, the targets' sample count: RAM images drawn into colour and depth targets.
    std::unique_ptr<rhi::RenderPipeline> fbChangesDrawColor;
    std::unique_ptr<rhi::RenderPipeline> fbChangesDrawDepth;
    // Graphics: colour from a depth target, and depth from a colour target; the MS forms
    // read a multisampled source and draw at its sample count.
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopy;
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopyMS;
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopyDepth;
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopyDepthMS;
    // Graphics, the targets' sample count: the ray-traced image carried along the motion
    // flow, and the ray-traced shading resolved into a target.
    std::unique_ptr<rhi::RenderPipeline> raytracingFlow;
    std::unique_ptr<rhi::RenderPipeline> raytracingResolve;
    // Compute, one thread: the vertex depth test against a single-sample or a multisampled
    // depth target.
    std::unique_ptr<rhi::RenderPipeline> rspVertexTestZ;
    std::unique_ptr<rhi::RenderPipeline> rspVertexTestZAlt;
    // Graphics, one sample: a multisampled texture resolved by a shader.
    std::unique_ptr<rhi::RenderPipeline> textureResolve;

private:
    using SamplerSet = std::array<std::unique_ptr<rhi::RenderSampler>, SamplerAddressing::Count>;
    void createSamplerSet(rhi::RenderDevice* device, rhi::RenderFilter filter, SamplerSet& samplers);
};

} // namespace RO64
