#pragma once

// The records that the raster shaders, the post-blend shaders and the vertex passes read from
// buffers and push constants: the contract between the code that fills those buffers and the
// shaders. shader_records.hlsli declares the same records for the shaders; every offset here is
// asserted, and vectors are tightly packed (float3 is 12 bytes), as the shaders read them.

#include <cstddef>
#include <cstdint>

#include "ro64/common/math/vector_math.h"
#include "ro64/shaders/shader_description.h"

namespace RO64 {

// Push constants of every raster draw (vertex and pixel stages). The rect members are a texture
// rectangle's stepping, which its pixels follow; other draws leave them zero.
struct RasterParams {
    uint32_t renderIndex = 0;  // the draw's index in the frame's draw arrays
    uint32_t rectFlip = 0;     // S steps down the rows and T along them
    int32_t rectStep[2] = {};  // S and T per native pixel (S5.10)
    float2 screenScale;
    float2 screenOffset;
    int32_t rectStart[2] = {};  // S and T at the first pixel column and row (10.5)
    float2 rectOrigin;          // the target pixel where the first native pixel starts
    float2 rectScale = {1.0f, 1.0f};  // target pixels per native pixel
    uint32_t padding[2] = {};
};

// Set 0, binding 1 (constant buffer FrParams).
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 0.0f;
};

// Set 0, binding 2 (instanceRDPParams), 128 bytes each.
struct RDPParams {
    float4 primColor;
    float2 primLOD;
    float2 primDepth;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int32_t convertK[6] = {};
};

// Set 0, binding 3 (RDPTiles), 64 bytes each.
struct RDPTile {
    int32_t fmt = 0;
    int32_t siz = 0;
    int32_t stride = 0;
    int32_t address = 0;
    int32_t palette = 0;
    int32_t masks = 0;
    int32_t maskt = 0;
    float shifts = 0.0f;
    float shiftt = 0.0f;
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    int32_t cms = 0;
    int32_t cmt = 0;
    uint32_t nativeSampler = 0;
};

// Set 0, binding 4 (GPUTiles), 52 bytes each.
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint32_t texelShift[2] = {};
    uint32_t texelMask[2] = {};
    uint32_t textureIndex = 0;
    float3 textureDimensions;
    uint32_t flags = 0;
};

// Set 0, binding 5 (instanceRenderIndices), 20 bytes each.
struct RenderIndices {
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};

// Set 0, binding 6 (DynamicRenderParams): each draw's description, read by the ubershaders.
using RenderParams = ShaderDescription;

// Set 3, binding 0 (constant buffer FbParams).
struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment = 0.0f;
};

// Records of the vertex pass rspProcess.
struct RSPViewport {
    float3 scale;
    float3 translate;
};

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};

struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint32_t kc = 0;
    uint32_t kl = 0;
    uint32_t kq = 0;
};

struct RSPLookAt {
    float3 x;
    float3 y;
};

#define RO64_RECORD_OFFSET(record, member, offset) \
    static_assert(offsetof(record, member) == (offset), #record "::" #member " is where the shaders read it")

static_assert(sizeof(RasterParams) == 64);
RO64_RECORD_OFFSET(RasterParams, rectFlip, 4);
RO64_RECORD_OFFSET(RasterParams, rectStep, 8);
RO64_RECORD_OFFSET(RasterParams, screenScale, 16);
RO64_RECORD_OFFSET(RasterParams, screenOffset, 24);
RO64_RECORD_OFFSET(RasterParams, rectStart, 32);
RO64_RECORD_OFFSET(RasterParams, rectOrigin, 40);
RO64_RECORD_OFFSET(RasterParams, rectScale, 48);
RO64_RECORD_OFFSET(RasterParams, padding, 56);

static_assert(sizeof(FrameParams) == 12);
RO64_RECORD_OFFSET(FrameParams, viewUbershaders, 4);
RO64_RECORD_OFFSET(FrameParams, ditherNoiseStrength, 8);

static_assert(sizeof(RDPParams) == 128);
RO64_RECORD_OFFSET(RDPParams, primLOD, 16);
RO64_RECORD_OFFSET(RDPParams, primDepth, 24);
RO64_RECORD_OFFSET(RDPParams, envColor, 32);
RO64_RECORD_OFFSET(RDPParams, fogColor, 48);
RO64_RECORD_OFFSET(RDPParams, blendColor, 64);
RO64_RECORD_OFFSET(RDPParams, keyCenter, 80);
RO64_RECORD_OFFSET(RDPParams, keyScale, 92);
RO64_RECORD_OFFSET(RDPParams, convertK, 104);

static_assert(sizeof(RDPTile) == 64);
RO64_RECORD_OFFSET(RDPTile, shifts, 28);
RO64_RECORD_OFFSET(RDPTile, cms, 52);
RO64_RECORD_OFFSET(RDPTile, nativeSampler, 60);

static_assert(sizeof(GPUTile) == 52);
RO64_RECORD_OFFSET(GPUTile, tcScale, 8);
RO64_RECORD_OFFSET(GPUTile, texelShift, 16);
RO64_RECORD_OFFSET(GPUTile, texelMask, 24);
RO64_RECORD_OFFSET(GPUTile, textureIndex, 32);
RO64_RECORD_OFFSET(GPUTile, textureDimensions, 36);
RO64_RECORD_OFFSET(GPUTile, flags, 48);

static_assert(sizeof(RenderIndices) == 20);
RO64_RECORD_OFFSET(RenderIndices, highlightColor, 16);

static_assert(sizeof(RenderParams) == 20);
RO64_RECORD_OFFSET(RenderParams, ccL, 0);
RO64_RECORD_OFFSET(RenderParams, ccH, 4);
RO64_RECORD_OFFSET(RenderParams, omL, 8);
RO64_RECORD_OFFSET(RenderParams, omH, 12);
RO64_RECORD_OFFSET(RenderParams, flags, 16);

static_assert(sizeof(FramebufferParams) == 20);
RO64_RECORD_OFFSET(FramebufferParams, resolutionScale, 8);
RO64_RECORD_OFFSET(FramebufferParams, horizontalMisalignment, 16);

static_assert(sizeof(RSPViewport) == 24);
RO64_RECORD_OFFSET(RSPViewport, translate, 12);
static_assert(sizeof(RSPFog) == 8);
RO64_RECORD_OFFSET(RSPFog, offset, 4);
static_assert(sizeof(RSPLight) == 48);
RO64_RECORD_OFFSET(RSPLight, col, 12);
RO64_RECORD_OFFSET(RSPLight, colc, 24);
RO64_RECORD_OFFSET(RSPLight, kc, 36);
RO64_RECORD_OFFSET(RSPLight, kq, 44);
static_assert(sizeof(RSPLookAt) == 24);
RO64_RECORD_OFFSET(RSPLookAt, y, 12);
static_assert(sizeof(float4x4) == 64, "the transforms are read as 64-byte matrices");

#undef RO64_RECORD_OFFSET

} // namespace RO64
