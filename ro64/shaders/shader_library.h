// The fixed pipelines of the renderer: every pipeline and pipeline layout that does not
// depend on a game's combiner settings, and the two flags that choose render-target formats
// and resolves. Render targets, framebuffer storage and the texture cache bind these
// members directly.
//
// Each pipeline member `name` has a layout member `nameLayout`. A member that the device
// could not create stays empty.
#pragma once

#include <memory>

#include "rhi/render_interface.h"

namespace RO64 {

class ShaderLibrary {
public:
    ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
        : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // Creates the pipelines that do not depend on the multisampling setting, from the shader
    // form that the interface takes. Called once; a pipeline or layout that cannot be made
    // stays empty (the device has written its line).
    void setupCommonShaders(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device);

    // Render targets use the 16-bit-per-channel colour format.
    bool usesHDR = false;
    // Render-target resolves use the device's resolve commands instead of a shader.
    bool usesHardwareResolve = false;

    // Layouts first, so that the pipelines are released before them.
    std::unique_ptr<rhi::RenderPipelineLayout> boxFilterLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesClearLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesCompareLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesFullLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReinterpretLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReadbackLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReadbackFormat5Layout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbReadbackFormat5MSLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> textureCopyLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesDrawColorLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> fbChangesDrawDepthLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyMSLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyDepthLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> renderTargetCopyDepthMSLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> textureResolveLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> textureDecodeLayout;

    // Compute: downsampling (8 × 8 groups; the texture to read, then the one to write).
    std::unique_ptr<rhi::RenderPipeline> boxFilter;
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
    // Graphics, one sample: a texture copied into a colour attachment (tile copies and
    // copies between targets).
    std::unique_ptr<rhi::RenderPipeline> textureCopy;
    // Graphics, the targets' sample count: RAM images drawn into colour and depth targets.
    std::unique_ptr<rhi::RenderPipeline> fbChangesDrawColor;
    std::unique_ptr<rhi::RenderPipeline> fbChangesDrawDepth;
    // Graphics: colour from a depth target, and depth from a colour target; the MS forms
    // read a multisampled source.
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopy;
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopyMS;
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopyDepth;
    std::unique_ptr<rhi::RenderPipeline> renderTargetCopyDepthMS;
    // Graphics, one sample: a multisampled texture resolved by a shader.
    std::unique_ptr<rhi::RenderPipeline> textureResolve;
    // Compute, 8 × 8 groups: a tile's texels decoded from a TMEM texture into an RGBA32
    // storage texture (TextureDecodeCB; a TextureDrawDescriptorSet).
    std::unique_ptr<rhi::RenderPipeline> textureDecode;
};

} // namespace RO64
