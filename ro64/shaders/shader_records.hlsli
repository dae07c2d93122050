// The records that the raster shaders, the post-blend shaders and the vertex passes read: the
// shader side of shader_records.h, byte for byte.
//
// Records whose members are all 32-bit scalars, or 8- and 16-byte vectors at matching offsets,
// are read as structured buffers and constant buffers. Records with float3 members (packed to 12
// bytes) or strides of 52, 24 and 48 bytes would be laid out otherwise by the compiler, so they
// are read from byte-address buffers with the load functions below, at the C++ offsets.

#ifndef RO64_SHADER_RECORDS_HLSLI
#define RO64_SHADER_RECORDS_HLSLI

// Push constants of every raster draw.
struct RasterParams {
    uint renderIndex;
    uint padding0;
    uint padding1;
    uint padding2;
    float2 screenScale;
    float2 screenOffset;
};

struct FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
};

typedef uint RenderFlags;

// A draw's shader description.
struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    RenderFlags flags;
};

struct RDPTile {
    int fmt;
    int siz;
    int stride;
    int address;
    int palette;
    int masks;
    int maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    int cms;
    int cmt;
    uint nativeSampler;
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

struct FramebufferParams {
    float2 resolution;
    float2 resolutionScale;
    float horizontalMisalignment;
};

struct RSPFog {
    float mul;
    float offset;
};

// A transform as the C++ side stores it: row by row, applied to row vectors as mul(p, m).
struct Transform {
    row_major float4x4 m;
};

// Records read from byte-address buffers.

struct RDPParams {
    float4 primColor;
    float2 primLOD;
    float2 primDepth;
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float3 keyCenter;
    float3 keyScale;
    int convertK[6];
};

struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint2 texelShift;
    uint2 texelMask;
    uint textureIndex;
    float3 textureDimensions;
    uint flags;
};

struct RSPViewport {
    float3 scale;
    float3 translate;
};

struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint kc;
    uint kl;
    uint kq;
};

struct RSPLookAt {
    float3 x;
    float3 y;
};

static const uint RDPParamsStride = 128;
static const uint GPUTileStride = 52;
static const uint RSPViewportStride = 24;
static const uint RSPLightStride = 48;
static const uint RSPLookAtStride = 24;

RDPParams loadRDPParams(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RDPParamsStride;
    RDPParams p;
    p.primColor = asfloat(buffer.Load4(base + 0));
    p.primLOD = asfloat(buffer.Load2(base + 16));
    p.primDepth = asfloat(buffer.Load2(base + 24));
    p.envColor = asfloat(buffer.Load4(base + 32));
    p.fogColor = asfloat(buffer.Load4(base + 48));
    p.blendColor = asfloat(buffer.Load4(base + 64));
    p.keyCenter = asfloat(buffer.Load3(base + 80));
    p.keyScale = asfloat(buffer.Load3(base + 92));
    // Written out rather than looped, so that no module that includes this has a loop for it.
    p.convertK[0] = asint(buffer.Load(base + 104));
    p.convertK[1] = asint(buffer.Load(base + 108));
    p.convertK[2] = asint(buffer.Load(base + 112));
    p.convertK[3] = asint(buffer.Load(base + 116));
    p.convertK[4] = asint(buffer.Load(base + 120));
    p.convertK[5] = asint(buffer.Load(base + 124));
    return p;
}

GPUTile loadGPUTile(ByteAddressBuffer buffer, uint index) {
    const uint base = index * GPUTileStride;
    GPUTile t;
    t.ulScale = asfloat(buffer.Load2(base + 0));
    t.tcScale = asfloat(buffer.Load2(base + 8));
    t.texelShift = buffer.Load2(base + 16);
    t.texelMask = buffer.Load2(base + 24);
    t.textureIndex = buffer.Load(base + 32);
    t.textureDimensions = asfloat(buffer.Load3(base + 36));
    t.flags = buffer.Load(base + 48);
    return t;
}

RSPViewport loadRSPViewport(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RSPViewportStride;
    RSPViewport v;
    v.scale = asfloat(buffer.Load3(base + 0));
    v.translate = asfloat(buffer.Load3(base + 12));
    return v;
}

RSPLight loadRSPLight(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RSPLightStride;
    RSPLight l;
    l.posDir = asfloat(buffer.Load3(base + 0));
    l.col = asfloat(buffer.Load3(base + 12));
    l.colc = asfloat(buffer.Load3(base + 24));
    l.kc = buffer.Load(base + 36);
    l.kl = buffer.Load(base + 40);
    l.kq = buffer.Load(base + 44);
    return l;
}

RSPLookAt loadRSPLookAt(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RSPLookAtStride;
    RSPLookAt a;
    a.x = asfloat(buffer.Load3(base + 0));
    a.y = asfloat(buffer.Load3(base + 12));
    return a;
}

#endif
