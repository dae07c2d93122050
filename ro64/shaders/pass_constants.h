// The push constants of the fixed passes that move framebuffers and render targets: RAM
// uploads and readbacks, reinterpretations, texture copies, RAM images drawn into targets,
// colour and depth conversions, and downsampling. The pipelines' shaders read these layouts,
// so they are fixed.
#pragma once

#include <cstdint>

namespace RO64 {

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
static_assert(sizeof(FbChangesDrawCommonCB) == 8);

// Conversions between colour and depth targets: whether the colour side is high colour.
struct RenderTargetCopyCB {
    uint32_t usesHDR = 0;
};
static_assert(sizeof(RenderTargetCopyCB) == 4);

// Downsampling by a box filter.
struct BoxFilterCB {
    int32_t resolution[2] = {0, 0};
    int32_t resolutionScale[2] = {1, 1};
    int32_t misalignment[2] = {0, 0};
};
static_assert(sizeof(BoxFilterCB) == 24);

} // namespace RO64
