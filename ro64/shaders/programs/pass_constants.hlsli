// The push constants of the fixed passes, as the programs read them: the shader side of
// pass_constants.h, image_pass_constants.h, vertex_pass_constants.h and
// texture_decode_constants.h, member for member.

#ifndef RO64_PASS_CONSTANTS_HLSLI
#define RO64_PASS_CONSTANTS_HLSLI

// Guest-memory uploads and readbacks of framebuffers.
struct FbCommonCB {
    uint2 offset;
    uint2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
};

struct FbReinterpretCB {
    uint2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    int2 ditherOffset;
    uint usesHDR;
};

struct FbChangesDrawCommonCB {
    uint2 Resolution;
};

struct RenderTargetCopyCB {
    uint usesHDR;
};

struct TextureCopyCB {
    float2 uvScroll;
    float2 uvScale;
};

struct BoxFilterCB {
    int2 Resolution;
    int2 ResolutionScale;
    int2 Misalignment;
};

struct BicubicCB {
    uint2 InputResolution;
    uint2 OutputResolution;
};

struct TextureCB {
    uint2 TextureSize;
    float2 TexelSize;
};

struct VideoInterfaceCB {
    float2 videoResolution;
    float2 textureResolution;
    float gamma;
};

struct HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};

struct HistogramSetCB {
    float luminanceValue;
};

struct LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
};

struct RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPModifyCB {
    uint modifyCount;
};

struct RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
};

struct RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
};

struct RSPVertexTestZCB {
    float2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
};

// One tile decoded from TMEM.
struct TextureDecodeCB {
    uint2 Resolution;
    uint fmt;
    uint siz;
    uint address; // the tile's start in TMEM, in bytes
    uint stride;  // bytes per TMEM row: whole 64-bit words
    uint tlut;    // 0, 0x8000 (RGBA16 palette) or 0xC000 (IA16 palette)
    uint palette;
};

// One tile of a decode batch, and one dispatch over tiles of a batch.
struct TextureDecodeRecord {
    TextureDecodeCB tile;
    uint groupsX;
    uint padding0; // single members: a uint3 would be aligned to 16 bytes
    uint padding1;
    uint padding2;
};

struct TextureDecodeBatchCB {
    uint firstRecord;
    uint firstEntry;
    uint dispatchWidth;
    uint padding;
};

#define TEXTURE_DECODE_BATCH_SIZE 64

#endif
