// The RDP's texture units: a draw's tiles (its RDPTile records with the texture references of
// its GPUTile records) sampled the way the RDP addresses TMEM. A texel coordinate is shifted by
// the tile's shift, moved to the tile's origin, clamped, mirrored and masked per axis, and read
// from the tile's texture: its decoded image, its TMEM copy (decoded here, palette included), a
// framebuffer copy or a replacement image. Filtering is point, the RDP's three-texel bilinear,
// four-texel bilinear, or the average of four; with texture LOD the level comes from the texel
// rate across the pixel.

#ifndef RO64_TILE_SAMPLING_HLSLI
#define RO64_TILE_SAMPLING_HLSLI

#include "ro64/shaders/programs/raster/description_bits.hlsli"
#include "ro64/shaders/programs/raster/raster_resources.hlsli"

#define TMEM_LOAD(source, offset) gTMEM[(source)].Load(int2((offset), 0))
#include "ro64/shaders/programs/tmem_texel.hlsli"

// GPUTile flags.
static const uint GPUTileReplaced = 1u << 1;     // a replacement image, at its own scale
static const uint GPUTileFramebuffer = 1u << 2;  // a copy of a framebuffer region
static const uint GPUTileRawTMEM = 1u << 3;      // a TMEM copy, decoded by the shader
static const uint GPUTileMipmaps = 1u << 4;      // the replacement has mip levels

static const uint SamplerClampClamp = 8;

// Renderer flags: whether the combiner reads TEXEL0 and TEXEL1.
static const uint FlagUsesTexel0 = 1u << 17;
static const uint FlagUsesTexel1 = 1u << 18;

struct Tile {
    RDPTile rdp;
    GPUTile gpu;
    uint cms;
    uint cmt;
    uint nativeSampler;  // 0 when the sampler's addressing cannot stand in for the tile's
};

struct Texels {
    float4 texel0;
    float4 texel1;
    float lodFraction;
};

Tile loadTile(RenderParams rp, uint first, uint slot) {
    Tile tile;
    tile.rdp = RDPTiles[first + slot];
    tile.gpu = loadGPUTile(GPUTiles, first + slot);
    // The description repeats the first two tiles' modes, so that a specialized shader knows them.
    if (slot < 2 && !flag(rp, FlagTilesDiffer)) {
        const uint modes = rp.flags >> (slot == 0 ? 9 : 13);
        tile.cms = modes & 3;
        tile.cmt = (modes >> 2) & 3;
        tile.nativeSampler = (rp.flags >> (slot == 0 ? 19 : 23)) & 0xF;
    } else {
        tile.cms = uint(tile.rdp.cms);
        tile.cmt = uint(tile.rdp.cmt);
        tile.nativeSampler = tile.rdp.nativeSampler;
    }
    return tile;
}

// One axis of a texel index: clamped to the tile's last texel, then mirrored and masked.
int wrapTexel(int c, int mask, uint cm, int last) {
    if ((cm & 2) != 0) {
        c = clamp(c, 0, last);
    }
    if (mask != 0) {
        if ((cm & 1) != 0 && (c & mask) != 0) {
            c = ~c;
        }
        c &= mask - 1;
    }
    return c;
}

int2 lastTexel(Tile tile) {
    return int2(max(float2(tile.rdp.lrs - tile.rdp.uls, tile.rdp.lrt - tile.rdp.ult), 0.0) * 0.25);
}

float4 fetchTexel(Tile tile, int2 texel, uint tlut) {
    const int2 last = lastTexel(tile);
    const int2 at = int2(wrapTexel(texel.x, tile.rdp.masks, tile.cms, last.x),
                         wrapTexel(texel.y, tile.rdp.maskt, tile.cmt, last.y));
    const uint index = tile.gpu.textureIndex;
    if ((tile.gpu.flags & GPUTileRawTMEM) != 0) {
        TMEMTile tmem;
        tmem.fmt = uint(tile.rdp.fmt);
        tmem.siz = uint(tile.rdp.siz);
        tmem.address = uint(tile.rdp.address);
        tmem.stride = uint(tile.rdp.stride);
        tmem.tlut = tlut;
        tmem.palette = uint(tile.rdp.palette);
        return decodeTMEMTexel(index, tmem, uint(at.x), uint(at.y));
    }
    int2 source = at;
    if ((tile.gpu.flags & GPUTileFramebuffer) != 0) {
        source = int2((uint2(at) >> tile.gpu.texelShift) & tile.gpu.texelMask);
    }
    if ((tile.gpu.flags & (GPUTileReplaced | GPUTileFramebuffer)) != 0) {
        source = int2((float2(source) + 0.5) * tile.gpu.tcScale);
    }
    source = clamp(source, int2(0, 0), max(int2(tile.gpu.textureDimensions.xy) - 1, int2(0, 0)));
    return gTextures[index].Load(int3(source, 0));
}

// The tile read through one of the samplers, for images whose addressing the sampler repeats.
float4 sampleWithSampler(Tile tile, float2 st, float2 dx, float2 dy, bool filtered) {
    const float2 scale = tile.gpu.tcScale / tile.gpu.textureDimensions.xy;
    const float2 uv = st * scale;
    const uint index = tile.gpu.textureIndex;
    const uint addressing = tile.nativeSampler != 0 ? tile.nativeSampler - 1 : SamplerClampClamp;
    const bool mipmaps = (tile.gpu.flags & GPUTileMipmaps) != 0;
    const float2 gradientX = mipmaps ? dx * scale : float2(0.0, 0.0);
    const float2 gradientY = mipmaps ? dy * scale : float2(0.0, 0.0);
    if (filtered) {
        switch (addressing) {
        case 0: return gTextures[index].SampleGrad(gLinearWrapWrapSampler, uv, gradientX, gradientY);
        case 1: return gTextures[index].SampleGrad(gLinearWrapMirrorSampler, uv, gradientX, gradientY);
        case 2: return gTextures[index].SampleGrad(gLinearWrapClampSampler, uv, gradientX, gradientY);
        case 3: return gTextures[index].SampleGrad(gLinearMirrorWrapSampler, uv, gradientX, gradientY);
        case 4: return gTextures[index].SampleGrad(gLinearMirrorMirrorSampler, uv, gradientX, gradientY);
        case 5: return gTextures[index].SampleGrad(gLinearMirrorClampSampler, uv, gradientX, gradientY);
        case 6: return gTextures[index].SampleGrad(gLinearClampWrapSampler, uv, gradientX, gradientY);
        case 7: return gTextures[index].SampleGrad(gLinearClampMirrorSampler, uv, gradientX, gradientY);
        default: return gTextures[index].SampleGrad(gLinearClampClampSampler, uv, gradientX, gradientY);
        }
    }
    switch (addressing) {
    case 0: return gTextures[index].SampleGrad(gNearestWrapWrapSampler, uv, gradientX, gradientY);
    case 1: return gTextures[index].SampleGrad(gNearestWrapMirrorSampler, uv, gradientX, gradientY);
    case 2: return gTextures[index].SampleGrad(gNearestWrapClampSampler, uv, gradientX, gradientY);
    case 3: return gTextures[index].SampleGrad(gNearestMirrorWrapSampler, uv, gradientX, gradientY);
    case 4: return gTextures[index].SampleGrad(gNearestMirrorMirrorSampler, uv, gradientX, gradientY);
    case 5: return gTextures[index].SampleGrad(gNearestMirrorClampSampler, uv, gradientX, gradientY);
    case 6: return gTextures[index].SampleGrad(gNearestClampWrapSampler, uv, gradientX, gradientY);
    case 7: return gTextures[index].SampleGrad(gNearestClampMirrorSampler, uv, gradientX, gradientY);
    default: return gTextures[index].SampleGrad(gNearestClampClampSampler, uv, gradientX, gradientY);
    }
}

// The tile at a texel coordinate of the texture image (texel centres at whole coordinates plus a
// half, as the targets' pixels are).
float4 sampleTile(RenderParams rp, Tile tile, float2 uv, float2 dx, float2 dy) {
    // A tile without a TMEM line was never valid: it reads as transparent black.
    if (tile.rdp.stride == 0) {
        return float4(0.0, 0.0, 0.0, 0.0);
    }
    const float2 shift = float2(tile.rdp.shifts, tile.rdp.shiftt);
    // Clamping, mirroring and masking apply to each texel read, so the coordinate is left as it is.
    const float2 st = uv * shift - float2(tile.rdp.uls, tile.rdp.ult) * 0.25;

    const uint filter = textureFilter(rp);
    const bool foreign = (tile.gpu.flags & (GPUTileReplaced | GPUTileFramebuffer)) != 0;
    const bool raw = (tile.gpu.flags & GPUTileRawTMEM) != 0;
    if (!raw && tile.nativeSampler != 0 && (foreign || (filter != FilterPoint && flag(rp, FlagBilinear)))) {
        return sampleWithSampler(tile, st, dx * shift, dy * shift, filter != FilterPoint);
    }

    const uint tlut = rp.omH & OtherModeHTLUTMask;
    if (filter == FilterPoint) {
        return fetchTexel(tile, int2(floor(st)), tlut);
    }
    const float2 corner = st - 0.5;
    const float2 base = floor(corner);
    const float2 f = filter == FilterAverage ? float2(0.5, 0.5) : corner - base;
    const int2 i = int2(base);
    const float4 t00 = fetchTexel(tile, i, tlut);
    const float4 t10 = fetchTexel(tile, i + int2(1, 0), tlut);
    const float4 t01 = fetchTexel(tile, i + int2(0, 1), tlut);
    const float4 t11 = fetchTexel(tile, i + int2(1, 1), tlut);
    if (flag(rp, FlagBilinear) || filter == FilterAverage) {
        return lerp(lerp(t00, t10, f.x), lerp(t01, t11, f.x), f.y);
    }
    // The RDP's filter: the triangle of three texels that holds the sample point.
    if (f.x + f.y < 1.0) {
        return t00 + f.x * (t10 - t00) + f.y * (t01 - t00);
    }
    return t11 + (1.0 - f.x) * (t01 - t11) + (1.0 - f.y) * (t10 - t11);
}

// TEXEL0 and TEXEL1 of a draw at its texture coordinate, with the LOD fraction. With texture LOD
// TEXEL0 is the level the texel rate chooses and TEXEL1 the next one; without, they are the
// draw's first two tiles.
Texels sampleTexels(RenderParams rp, RDPParams rdp, float2 uv, float2 dx, float2 dy) {
    const RenderIndices indices = drawIndices();
    uint slot0 = 0;
    uint slot1 = 1;
    Texels result;
    result.lodFraction = 0.0;
    if (otherModeH(rp, OtherModeHTextureLOD) && indices.rdpTileCount > 1) {
        // The rate in native pixels unless the level follows the target's resolution.
        const float2 toNative = flag(rp, FlagScaleLOD) ? float2(1.0, 1.0) : FbParams.resolutionScale;
        const float2 rateX = abs(dx) * toNative.x;
        const float2 rateY = abs(dy) * toNative.y;
        const float rate = max(max(max(rateX.x, rateX.y), max(rateY.x, rateY.y)), rdp.primLOD.y);
        const uint lastLevel = indices.rdpTileCount - 1;
        if (rate < 1.0) {
            // Magnified: the first level, with a fraction only for sharpen and detail textures.
            result.lodFraction = textureDetail(rp) != DetailClamp ? rate : 0.0;
        } else {
            const uint level = uint(floor(log2(rate)));
            if (level >= lastLevel) {
                slot0 = lastLevel;
                slot1 = lastLevel;
                result.lodFraction = 1.0;
            } else {
                slot0 = level;
                slot1 = level + 1;
                result.lodFraction = rate / exp2(float(level)) - 1.0;
            }
        }
    }
    result.texel0 = float4(0.0, 0.0, 0.0, 0.0);
    result.texel1 = float4(0.0, 0.0, 0.0, 0.0);
    if (flag(rp, FlagUsesTexel0) && slot0 < indices.rdpTileCount) {
        result.texel0 = sampleTile(rp, loadTile(rp, indices.rdpTileIndex, slot0), uv, dx, dy);
    }
    if (flag(rp, FlagUsesTexel1) && slot1 < indices.rdpTileCount) {
        result.texel1 = sampleTile(rp, loadTile(rp, indices.rdpTileIndex, slot1), uv, dx, dy);
    }
    return result;
}

#endif
