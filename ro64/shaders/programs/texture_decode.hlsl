// Decodes one tile's texels from a copy of TMEM into an RGBA32 texture, one thread per texel
// (the layout rules are tmem_texel.hlsli's). Every channel is a whole number of 255ths, so the
// stored bytes are exact.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<TextureDecodeCB> gConstants;
[[vk::binding(1, 0)]] Texture1D<uint> TMEM : register(t1);
// Written as the texture is made: R8G8B8A8_UNORM.
[[vk::binding(2, 0)]] [[spv::format_rgba8]] RWTexture2D<float4> RGBA32 : register(u2);

#define TMEM_LOAD(source, offset) TMEM.Load(int2((offset), 0))
#include "ro64/shaders/programs/tmem_texel.hlsli"

[numthreads(8, 8, 1)]
void CSMain(uint2 id : SV_DispatchThreadID) {
    if (any(id >= gConstants.Resolution)) return;
    TMEMTile tile;
    tile.fmt = gConstants.fmt;
    tile.siz = gConstants.siz;
    tile.address = gConstants.address;
    tile.stride = gConstants.stride;
    tile.tlut = gConstants.tlut;
    tile.palette = gConstants.palette;
    RGBA32[id] = decodeTMEMTexel(0, tile, id.x, id.y);
}
