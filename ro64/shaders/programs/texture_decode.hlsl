// Decodes tiles of a batch from their copies of TMEM into their RGBA32 textures, one thread per
// texel (the layout rules are tmem_texel.hlsli's). Each z of the dispatch is one tile; the
// groups of a z beyond its tile's do nothing. Every channel is a whole number of 255ths, so the
// stored bytes are exact.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<TextureDecodeBatchCB> gBatch;
[[vk::binding(1, 0)]] Texture1D<uint> TMEM[TEXTURE_DECODE_BATCH_SIZE] : register(t1);
// Written as the textures are made: R8G8B8A8_UNORM.
[[vk::binding(2, 0)]] [[spv::format_rgba8]] RWTexture2D<float4> RGBA32[TEXTURE_DECODE_BATCH_SIZE] : register(u2);
[[vk::binding(3, 0)]] StructuredBuffer<TextureDecodeRecord> Records : register(t3);

#define TMEM_LOAD(source, offset) TMEM[(source)].Load(int2((offset), 0))
#include "ro64/shaders/programs/tmem_texel.hlsli"

[numthreads(8, 8, 1)]
void CSMain(uint3 groupId : SV_GroupID, uint2 threadId : SV_GroupThreadID) {
    const TextureDecodeRecord record = Records[gBatch.firstRecord + groupId.z];
    const uint entry = gBatch.firstEntry + groupId.z;
    const uint inTile = groupId.y * gBatch.dispatchWidth + groupId.x;
    // A group beyond the tile's starts below its last row.
    const uint2 id = uint2(inTile % record.groupsX, inTile / record.groupsX) * 8 + threadId;
    if (any(id >= record.tile.Resolution)) return;
    TMEMTile tile;
    tile.fmt = record.tile.fmt;
    tile.siz = record.tile.siz;
    tile.address = record.tile.address;
    tile.stride = record.tile.stride;
    tile.tlut = record.tile.tlut;
    tile.palette = record.tile.palette;
    RGBA32[entry][id] = decodeTMEMTexel(entry, tile, id.x, id.y);
}
