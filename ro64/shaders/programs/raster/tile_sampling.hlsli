// The RDP's texture units: a draw's tiles (its RDPTile records with the texture references of
// its GPUTile records) sampled the way the RDP addresses TMEM. A pixel's texture coordinate is
// the RDP's: S and T in 10.5, stepped in fixed point across a texture rectangle, taken from the
// interpolated plane on other primitives. It is shifted by the tile's shift and moved to the
// tile's origin; each texel read is clamped, mirrored and masked per axis, and taken from the
// tile's image: its decoded texels, a framebuffer copy or a replacement (both at their own
// scale), or, for tiles that reach past what a decoded image holds, its TMEM copy decoded here
// with its palette. Filtering is point, the RDP's three-texel filter, four-texel bilinear or the
// average of four, each from texel floor(s, t) with the coordinate's 5-bit fraction; with texture
// LOD the level comes from the texel rate across the pixel.
//
// Texels are read one by one with Load, never through a sampler: one code path then serves every
// kind of image, and the software driver runs it faster than a sampler.

#ifndef RO64_TILE_SAMPLING_HLSLI
#define RO64_TILE_SAMPLING_HLSLI

#include "ro64/shaders/programs/raster/description_bits.hlsli"
#include "ro64/shaders/programs/raster/draw_values.hlsli"
#include "ro64/shaders/programs/raster/raster_resources.hlsli"

#define TMEM_LOAD(source, offset) gTMEM[(source)].Load(int2((offset), 0))
#include "ro64/shaders/programs/tmem_texel.hlsli"

// Renderer flags: whether the combiner reads TEXEL0 and TEXEL1.
static const uint FlagUsesTexel0 = 1u << 17;
static const uint FlagUsesTexel1 = 1u << 18;

struct Texels {
    float4 texel0;
    float4 texel1;
    float lodFraction;
};

// The clamp and mirror bits of S and T: for the first two tiles the description's, so that a
// specialized shader knows them, unless the tiles' modes differ; otherwise the tile's own.
uint2 tileModes(RenderParams rp, DrawTile tile, uint slot) {
    if (slot < 2 && !flag(rp, FlagTilesDiffer)) {
        const uint modes = rp.flags >> (slot == 0 ? 9 : 13);
        return uint2(modes & 3, (modes >> 2) & 3);
    }
    return uint2((tile.addressing.z >> 8) & 3, (tile.addressing.z >> 10) & 3);
}

// One axis of an image texel index (a whole number): clamped to the last texel, then repeated
// with the mask's period, every other repetition mirrored. Without a mask the period and its
// reciprocal are 0 and the index stays. Written without branches: the software driver runs both
// sides of a branch whose condition is not a constant.
float wrapTexel(float c, float period, float inversePeriod, uint cm, float last) {
    const float clamped = (cm & 2) != 0 ? clamp(c, 0.0, last) : c;
    const float repetition = floor(clamped * inversePeriod);
    const float wrapped = clamped - repetition * period;
    const bool mirrored = (cm & 1) != 0 && (int(repetition) & 1) != 0;
    return mirrored ? period - 1.0 - wrapped : wrapped;
}

// The wrapped indices of a column and a row of image texels: clamped, repeated and mirrored, and
// for framebuffer copies of another pixel size shifted and masked.
uint2 wrappedTexel(DrawTile tile, uint2 modes, float2 i) {
    const float2 last = float2(tile.addressing.x & 0xFFFF, tile.addressing.x >> 16);
    return (uint2(wrapTexel(i.x, tile.period.x, tile.period.z, modes.x, last.x),
                  wrapTexel(i.y, tile.period.y, tile.period.w, modes.y, last.y)) >>
            uint2(tile.texels.x & 0xFFFF, tile.texels.x >> 16)) &
           tile.texels.yz;
}

// The texel at wrapped indices: of the tile's image, or with `raw` of its TMEM copy.
float4 fetchTexel(DrawTile tile, uint2 at, uint tlut, bool raw) {
    const uint index = tile.addressing.y;
    if (raw) {
        TMEMTile tmem;
        tmem.fmt = tile.tmem.x & 0xF;
        tmem.siz = (tile.tmem.x >> 4) & 0xF;
        tmem.address = tile.tmem.y;
        tmem.stride = tile.tmem.z;
        tmem.tlut = tlut;
        tmem.palette = (tile.tmem.x >> 8) & 0xF;
        return decodeTMEMTexel(index, tmem, at.x, at.y);
    }
    const uint2 size = uint2(tile.texels.w & 0xFFFF, tile.texels.w >> 16);
    return gTextures[index].Load(int3(min(at, size - 1), 0));
}

// A pixel's texture coordinate as the RDP's texture unit takes it: S and T in 10.5, whole 32nds
// of a texel held in floats.
//
// A texture rectangle steps its coordinate from its first pixel in fixed point, S along the row
// and T down the column (the other way round when flipped): at native pixel k it is the start
// plus floor(step × k / 32). At a higher resolution an upscaled rectangle keeps that rate between
// native pixels, so that a texel covers the area it covers at the native resolution; as a native
// pixel takes the texel at its coordinate, which for a rising coordinate is the texel that
// follows it and for a falling one the texel that precedes it, a falling coordinate reaches each
// native pixel's value at the native pixel's last target pixel, a rising one at its first. A
// rectangle that is not upscaled gives every target pixel its native pixel's coordinate. Exact at
// whole scales: floor(x / 32 / scale) is floor(floor(x / 32) / scale), a shift and then a
// quotient of whole numbers, taken half a step above them so that rounding cannot cross one.
//
// Other primitives read the interpolated plane, which their vertices place so that a pixel's
// centre takes the value at the pixel's corner, where the RDP evaluates it; a 64th of a 32nd
// more keeps an exact value that the interpolation leaves a hair below a 32nd on that 32nd.
float2 pixelCoordinate(RenderParams rp, float4 position, float2 uv) {
    if (flag(rp, FlagRectangle)) {
        const float2 inverseScale = 1.0 / gConstants.rectScale;
        const float2 pixels = floor(position.xy) - gConstants.rectOrigin;
        const bool flip = gConstants.rectFlip != 0;
        // The steps along the row and down the column.
        const int2 step = flip ? gConstants.rectStep.yx : gConstants.rectStep;
        int2 along;
        if (flag(rp, FlagUpscale)) {
            const int2 last = int2(round(gConstants.rectScale)) - 1;
            const int2 k = int2(pixels) - (step < 0 ? last : int2(0, 0));
            along = int2(floor((float2((step * k) >> 5) + 0.5) * inverseScale));
        } else {
            along = (step * int2(floor((pixels + 0.5) * inverseScale))) >> 5;
        }
        return float2(gConstants.rectStart + (flip ? along.yx : along));
    }
    return floor(uv * 32.0 + 1.0 / 64.0);
}

// The tile at a pixel's texture coordinate (10.5, from pixelCoordinate).
float4 sampleTile(RenderParams rp, DrawTile tile, uint2 modes, float2 coordinate) {
    // A tile without a TMEM line was never valid: it reads as transparent black.
    if ((tile.addressing.z & DrawTileValid) == 0) {
        return float4(0.0, 0.0, 0.0, 0.0);
    }
    const bool raw = flag(rp, FlagTMEMOverflow) && (tile.addressing.z & GPUTileRawTMEM) != 0;
    // Shifted and moved to the tile's origin in whole 32nds, as the RDP does, then in texels of
    // the tile's image.
    const float2 st = floor(coordinate * tile.transform.xy) / 32.0 - tile.transform.zw;

    const uint filter = textureFilter(rp);
    const uint tlut = rp.omH & OtherModeHTLUTMask;
    const float2 i = floor(st);
    // The taps' columns and rows, each wrapped once: a the corner's, b the next ones.
    const uint2 a = wrappedTexel(tile, modes, i);
    if (filter == FilterPoint) {
        return fetchTexel(tile, a, tlut, raw);
    }
    const uint2 b = wrappedTexel(tile, modes, i + 1.0);
    const float2 f = filter == FilterAverage ? float2(0.5, 0.5) : st - i;
    // The RDP's filter reads the three texels of the triangle that holds the sample point: the
    // corner texel nearest it, and its neighbours along each axis, which both triangles share.
    // Bilinear filtering reads the fourth, the far corner, too.
    const bool lower = f.x + f.y >= 1.0;
    const float4 t10 = fetchTexel(tile, uint2(b.x, a.y), tlut, raw);
    const float4 t01 = fetchTexel(tile, uint2(a.x, b.y), tlut, raw);
    const float4 near = fetchTexel(tile, lower ? b : a, tlut, raw);
    if (flag(rp, FlagBilinear) || filter == FilterAverage) {
        const float4 far = fetchTexel(tile, lower ? a : b, tlut, raw);
        const float4 t00 = lower ? far : near;
        const float4 t11 = lower ? near : far;
        return lerp(lerp(t00, t10, f.x), lerp(t01, t11, f.x), f.y);
    }
    const float2 w = lower ? float2(1.0 - f.y, 1.0 - f.x) : f;
    return near + w.x * (t10 - near) + w.y * (t01 - near);
}

// A tile of the draw: the first two come with the draw's values, texture LOD's others from the
// records.
DrawTile drawTile(RenderParams rp, DrawValues values, uint slot) {
    if (slot == 0) {
        return values.tile0;
    }
    if (slot == 1) {
        return values.tile1;
    }
    return makeDrawTile(rp, values.indices.x + slot, slot < values.indices.y);
}

// TEXEL0 and TEXEL1 of a draw at a pixel's texture coordinate (10.5), with the LOD fraction.
// With texture LOD TEXEL0 is the level that the texel rate (dx and dy, in texels per target
// pixel) chooses and TEXEL1 the next one; without, they are the draw's first two tiles.
Texels sampleTexels(RenderParams rp, DrawValues values, float2 coordinate, float2 dx, float2 dy) {
    const uint tileCount = values.indices.y;
    uint slot0 = 0;
    uint slot1 = 1;
    Texels result;
    result.lodFraction = 0.0;
    if (otherModeH(rp, OtherModeHTextureLOD) && tileCount > 1) {
        // The rate in native pixels unless the level follows the target's resolution.
        const float2 toNative = flag(rp, FlagScaleLOD) ? float2(1.0, 1.0) : FbParams.resolutionScale;
        const float2 rateX = abs(dx) * toNative.x;
        const float2 rateY = abs(dy) * toNative.y;
        const float rate = max(max(max(rateX.x, rateX.y), max(rateY.x, rateY.y)), values.lod.y);
        const uint lastLevel = tileCount - 1;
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
    if (flag(rp, FlagUsesTexel0)) {
        const DrawTile tile = drawTile(rp, values, slot0);
        result.texel0 = sampleTile(rp, tile, tileModes(rp, tile, slot0), coordinate);
    }
    if (flag(rp, FlagUsesTexel1)) {
        const DrawTile tile = drawTile(rp, values, slot1);
        result.texel1 = sampleTile(rp, tile, tileModes(rp, tile, slot1), coordinate);
    }
    return result;
}

#endif
