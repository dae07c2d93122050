// The fixed pipelines of the renderer: every pipeline and pipeline layout that does not
// depend on a game's combiner settings, and the two flags that choose render-target formats
// and resolves. Render targets and framebuffer storage bind these members directly.
//
// Each pipeline member `name` has a layout member `nameLayout`. A member that the device
// could not create stays empty.
#pragma once

#include <memory>

#include "rhi/render_interface.h"

namespace RO64 {

// What each pass pushes. The pipelines' shaders read these layouts, so they are fixed.

// Guest-memory uploads and readbacks of framebuffers.
struct FbCommonCB {
    uint32_t offset[2] = {0, 0};
    uint32_t resolution[2] = {0, 0};
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    uint32_t usesHDR = 0;
};
static_assert(sizeof(FbCommonCB) == 36);

// Reinterpretation of a tile copy as another pixel size or format.
struct FbReinterpretCB {
    uint32_t resolution[2] = {0, 0};
    float sampleScale = 1.0f;
    uint32_t srcSiz = 0;
    uint32_t srcFmt = 0;
    uint32_t dstSiz = 0;
    uint32_t dstFmt = 0;
    uint32_t tlutFormat = 0;
    uint32_t ditherPattern = 0;
    uint32_t ditherRandomSeed = 0;
    int32_t ditherOffset[2] = {0, 0};
    uint32_t usesHDR = 0;
};
static_assert(sizeof(FbReinterpretCB) == 52);

// Texture copies and shader resolves: the full-screen triangle's coordinates run from 0 to
// 1 over the viewport, and the source is sampled at uvScroll + coordinate × uvScale, in
// units of the source texture's size.
struct TextureCopyCB {
    float uvScroll[2] = {0.0f, 0.0f};
    float uvScale[2] = {1.0f, 1.0f};
};
static_assert(sizeof(TextureCopyCB) == 16);

// RAM images drawn into render targets: the image's width and row count.
struct FbChangesDrawCommonCB {
    uint32_t resolution[2] = {0, 0};
};

// Conversions between colour and depth targets: whether the colour side is high colour.
struct RenderTargetCopyCB {
    uint32_t usesHDR = 0;
};

// Downsampling by a box filter.
struct BoxFilterCB {
    int32_t resolution[2] = {0, 0};
    int32_t resolutionScale[2] = {1, 1};
    int32_t misalignment[2] = {0, 0};
};
static_assert(sizeof(BoxFilterCB) == 24);

class ShaderLibrary {
public:
    ShaderLibrary(bool usesHDR, bool usesHardwareResolve)
        : usesHDR(usesHDR), usesHardwareResolve(usesHardwareResolve) {}
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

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
};

} // namespace RO64
