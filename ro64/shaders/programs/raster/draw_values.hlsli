// The per-draw values of the pixel work: the draw's colours and its first two tiles, read from the
// frame's records by the vertex shader and handed to the pixel shader as flat interpolants. A
// vertex reads them once; a pixel reading them from the records would pay a gather per value on
// the software driver, where they cost more than the rest of the pixel's work together.

#ifndef RO64_DRAW_VALUES_HLSLI
#define RO64_DRAW_VALUES_HLSLI

#include "ro64/shaders/programs/raster/description_bits.hlsli"
#include "ro64/shaders/programs/raster/raster_resources.hlsli"

// GPUTile flags that the shaders read.
static const uint GPUTileRawTMEM = 1u << 3;  // a TMEM copy, decoded by the pixel shader
// Flags of a DrawTile beside the GPUTile's.
static const uint DrawTileValid = 1u << 31;

// One tile as the pixel shader samples it. Its image may hold more than one texel per tile
// texel (a replacement, a framebuffer copy at the target's resolution), so the tile's clamp, mask
// and mirror come in image texels: with whole scales, as replacements have, exact. The semantics
// and flat interpolation serve the stage interface that carries the values.
struct DrawTile {
    // Texel coordinate to image texel: S and T scales, S and T origins.
    nointerpolation float4 transform : TILE_TRANSFORM;
    // The mask's period in image texels in S and T (0: no mask), and its reciprocal.
    nointerpolation float4 period : TILE_PERIOD;
    // The last image texel in S and T (for clamping), texture index, flags (GPUTile flags, cms at
    // 8-9, cmt at 10-11, DrawTileValid).
    nointerpolation uint4 addressing : TILE_ADDRESSING;
    // Texel shift S | T << 16; texel masks S and T; image width | height << 16.
    nointerpolation uint4 texels : TILE_TEXELS;
    // fmt | siz << 4 | palette << 8; TMEM address; TMEM stride.
    nointerpolation uint4 tmem : TILE_TMEM;
};

struct DrawValues {
    nointerpolation float4 prim : DRAW_PRIM;
    nointerpolation float4 env : DRAW_ENV;
    nointerpolation float4 blend : DRAW_BLEND;
    nointerpolation float4 fog : DRAW_FOG;
    // Primitive LOD fraction, minimum level, K4 / 255, K5 / 255.
    nointerpolation float4 lod : DRAW_LOD;
    nointerpolation float4 keyCenter : DRAW_KEY_CENTER;
    nointerpolation float4 keyScale : DRAW_KEY_SCALE;
    // First RDPTile, tile count, highlight colour, the description's flags.
    nointerpolation uint4 indices : DRAW_INDICES;
#ifndef RO64_SPECIALIZED
    // The rest of the description, for the ubershader's pixels: ccL, ccH, omL, omH.
    nointerpolation uint4 description : DRAW_DESCRIPTION;
#endif
    DrawTile tile0 : DRAW_TILE0;
    DrawTile tile1 : DRAW_TILE1;
};

// Flags bit 8: a tile reaches past what TMEM holds, and its image is then a TMEM copy.
static const uint FlagTMEMOverflow = 1u << 8;

DrawTile makeDrawTile(RenderParams rp, uint index, bool present) {
    DrawTile tile;
    if (!present) {
        // Nothing is read past the draw's tiles.
        tile.transform = float4(0.0, 0.0, 0.0, 0.0);
        tile.period = float4(0.0, 0.0, 0.0, 0.0);
        tile.addressing = uint4(0, 0, 0, 0);
        tile.texels = uint4(0, 0, 0, 1 | 1 << 16);
        tile.tmem = uint4(0, 0, 0, 0);
        return tile;
    }
    const RDPTile rdp = loadRDPTile(RDPTiles, index);
    const GPUTile gpu = loadGPUTile(GPUTiles, index);
    // A TMEM copy is read in tile texels from the tile's own origin.
    const bool raw = flag(rp, FlagTMEMOverflow) && (gpu.flags & GPUTileRawTMEM) != 0;
    const float2 imageScale = raw ? float2(1.0, 1.0) : gpu.tcScale;
    const float2 originScale = raw ? float2(1.0, 1.0) : gpu.ulScale;
    tile.transform = float4(float2(rdp.shifts, rdp.shiftt) * imageScale, float2(rdp.uls, rdp.ult) * 0.25 * originScale);
    const float2 period = float2(rdp.masks, rdp.maskt) * imageScale;
    tile.period = float4(period, float2(period.x > 0.0 ? 1.0 / period.x : 0.0, period.y > 0.0 ? 1.0 / period.y : 0.0));
    const float2 lastTexel = floor(max(float2(rdp.lrs - rdp.uls, rdp.lrt - rdp.ult), 0.0) * 0.25);
    const uint2 last = uint2(max((lastTexel + 1.0) * imageScale - 1.0, 0.0));
    const bool valid = rdp.stride != 0;
    tile.addressing = uint4(last.x | last.y << 16, gpu.textureIndex,
                            (raw ? gpu.flags : gpu.flags & ~GPUTileRawTMEM) | (uint(rdp.cms) & 3) << 8 |
                                (uint(rdp.cmt) & 3) << 10 | (valid ? DrawTileValid : 0),
                            0);
    const uint2 size = uint2(max(gpu.textureDimensions.xy, float2(1.0, 1.0)));
    tile.texels = uint4(gpu.texelShift.x | gpu.texelShift.y << 16, gpu.texelMask, size.x | size.y << 16);
    tile.tmem = uint4(uint(rdp.fmt) | uint(rdp.siz) << 4 | uint(rdp.palette) << 8, uint(rdp.address),
                      uint(rdp.stride), 0);
    return tile;
}

DrawValues loadDrawValues(RenderParams rp) {
    const RenderIndices indices = drawIndices();
    const RDPParams rdp = loadRDPParams(instanceRDPParams, indices.instanceIndex);
    DrawValues values;
    values.prim = rdp.primColor;
    values.env = rdp.envColor;
    values.blend = rdp.blendColor;
    values.fog = rdp.fogColor;
    values.lod = float4(rdp.primLOD, float(rdp.convertK[4]) / 255.0, float(rdp.convertK[5]) / 255.0);
    values.keyCenter = float4(rdp.keyCenter, 0.0);
    values.keyScale = float4(rdp.keyScale, 0.0);
    values.indices = uint4(indices.rdpTileIndex, indices.rdpTileCount, indices.highlightColor, rp.flags);
#ifndef RO64_SPECIALIZED
    values.description = uint4(rp.ccL, rp.ccH, rp.omL, rp.omH);
#endif
    values.tile0 = makeDrawTile(rp, indices.rdpTileIndex, indices.rdpTileCount > 0);
    values.tile1 = makeDrawTile(rp, indices.rdpTileIndex + 1, indices.rdpTileCount > 1);
    return values;
}

#ifndef RO64_SPECIALIZED
// The description that the vertex shader read from the draw's record.
RenderParams drawDescription(DrawValues values) {
    RenderParams rp;
    rp.ccL = values.description.x;
    rp.ccH = values.description.y;
    rp.omL = values.description.z;
    rp.omH = values.description.w;
    rp.flags = values.indices.w;
    return rp;
}
#endif

#endif
