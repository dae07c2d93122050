// The records that the raster shaders, the post-blend shaders and the vertex passes read: the
// shader side of shader_records.h, byte for byte.
//
// Records whose members are all 32-bit scalars, or 8- and 16-byte vectors at matching offsets,
// can be read as structured buffers and constant buffers. Records with float3 members (packed to
// 12 bytes) or strides of 52, 24 and 48 bytes would be laid out otherwise by the compiler, so they
// are read from byte-address buffers with the load functions below, at the C++ offsets. The
// raster shaders read every per-draw record through these functions: 16-byte loads cost a pixel
// far less than one load per member.

#ifndef RO64_SHADER_RECORDS_HLSLI
#define RO64_SHADER_RECORDS_HLSLI

// Push constants of every raster draw, with a texture rectangle's stepping.
struct RasterParams {
    uint renderIndex;
    uint rectFlip;
    int2 rectStep;
    float2 screenScale;
    float2 screenOffset;
    int2 rectStart;
    float2 rectOrigin;
    float2 rectScale;
    uint2 padding;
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

static const uint RDPTileStride = 64;
static const uint RenderIndicesStride = 20;
static const uint RenderParamsStride = 20;

RDPParams loadRDPParams(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RDPParamsStride;
    RDPParams p;
    p.primColor = asfloat(buffer.Load4(base + 0));
    const float4 lodAndDepth = asfloat(buffer.Load4(base + 16));
    p.primLOD = lodAndDepth.xy;
    p.primDepth = lodAndDepth.zw;
    p.envColor = asfloat(buffer.Load4(base + 32));
    p.fogColor = asfloat(buffer.Load4(base + 48));
    p.blendColor = asfloat(buffer.Load4(base + 64));
    const float4 key0 = asfloat(buffer.Load4(base + 80));
    const float4 key1 = asfloat(buffer.Load4(base + 96));
    p.keyCenter = key0.xyz;
    p.keyScale = float3(key0.w, key1.xy);
    // Written out rather than looped, so that no module that includes this has a loop for it.
    const int4 convert0 = asint(buffer.Load4(base + 104));
    const int2 convert1 = asint(buffer.Load2(base + 120));
    p.convertK[0] = convert0.x;
    p.convertK[1] = convert0.y;
    p.convertK[2] = convert0.z;
    p.convertK[3] = convert0.w;
    p.convertK[4] = convert1.x;
    p.convertK[5] = convert1.y;
    return p;
}

RDPTile loadRDPTile(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RDPTileStride;
    const uint4 w0 = buffer.Load4(base + 0);
    const uint4 w1 = buffer.Load4(base + 16);
    const uint4 w2 = buffer.Load4(base + 32);
    const uint4 w3 = buffer.Load4(base + 48);
    RDPTile t;
    t.fmt = int(w0.x);
    t.siz = int(w0.y);
    t.stride = int(w0.z);
    t.address = int(w0.w);
    t.palette = int(w1.x);
    t.masks = int(w1.y);
    t.maskt = int(w1.z);
    t.shifts = asfloat(w1.w);
    t.shiftt = asfloat(w2.x);
    t.uls = asfloat(w2.y);
    t.ult = asfloat(w2.z);
    t.lrs = asfloat(w2.w);
    t.lrt = asfloat(w3.x);
    t.cms = int(w3.y);
    t.cmt = int(w3.z);
    t.nativeSampler = w3.w;
    return t;
}

GPUTile loadGPUTile(ByteAddressBuffer buffer, uint index) {
    const uint base = index * GPUTileStride;
    const float4 scales = asfloat(buffer.Load4(base + 0));
    const uint4 texels = buffer.Load4(base + 16);
    const uint4 image = buffer.Load4(base + 32);
    GPUTile t;
    t.ulScale = scales.xy;
    t.tcScale = scales.zw;
    t.texelShift = texels.xy;
    t.texelMask = texels.zw;
    t.textureIndex = image.x;
    t.textureDimensions = asfloat(image.yzw);
    t.flags = buffer.Load(base + 48);
    return t;
}

RenderIndices loadRenderIndices(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RenderIndicesStride;
    const uint4 w = buffer.Load4(base + 0);
    RenderIndices r;
    r.instanceIndex = w.x;
    r.faceIndicesStart = w.y;
    r.rdpTileIndex = w.z;
    r.rdpTileCount = w.w;
    r.highlightColor = buffer.Load(base + 16);
    return r;
}

RenderParams loadRenderParams(ByteAddressBuffer buffer, uint index) {
    const uint base = index * RenderParamsStride;
    const uint4 w = buffer.Load4(base + 0);
    RenderParams p;
    p.ccL = w.x;
    p.ccH = w.y;
    p.omL = w.z;
    p.omH = w.w;
    p.flags = buffer.Load(base + 16);
    return p;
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
