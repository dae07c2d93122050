// What the raster shaders read: the push constants, the frame's draw records of set 0, the texture
// arrays of sets 1 and 2, the target's parameters of set 3, and the draw's shader description,
// from the draw's record (the ubershader) or from specialization constants. The samplers of set 0
// are not read: texels are read one by one (tile_sampling.hlsli).
//
// Defines chosen by the build: RO64_SPECIALIZED (the description is specialization constants
// 0 to 4), RO64_VERTEX (a vertex module: only the other-mode words and the flags exist).

#ifndef RO64_RASTER_RESOURCES_HLSLI
#define RO64_RASTER_RESOURCES_HLSLI

#include "ro64/shaders/shader_records.hlsli"

[[vk::push_constant]] ConstantBuffer<RasterParams> gConstants;

[[vk::binding(1, 0)]] ConstantBuffer<FrameParams> FrParams;
[[vk::binding(2, 0)]] ByteAddressBuffer instanceRDPParams;
[[vk::binding(3, 0)]] ByteAddressBuffer RDPTiles;
[[vk::binding(4, 0)]] ByteAddressBuffer GPUTiles;
[[vk::binding(5, 0)]] ByteAddressBuffer instanceRenderIndices;

// Both arrays are the same descriptors: an index holds a decoded or replacement image, read through
// gTextures, or a TMEM copy (one byte a texel), read through gTMEM.
[[vk::binding(0, 1)]] Texture2D<float4> gTextures[8192];
[[vk::binding(0, 2)]] Texture1D<uint> gTMEM[8192];

[[vk::binding(0, 3)]] ConstantBuffer<FramebufferParams> FbParams;

RenderIndices drawIndices() {
    return loadRenderIndices(instanceRenderIndices, gConstants.renderIndex);
}

#ifdef RO64_SPECIALIZED

// Set through locals and a returned record, as the generated raster text does, so that glslang
// computes with them as ordinary values and emits no specialization-constant operations.
[[vk::constant_id(0)]] const uint rpOtherModeL = 0;
[[vk::constant_id(1)]] const uint rpOtherModeH = 0;
#ifndef RO64_VERTEX
[[vk::constant_id(2)]] const uint rpColorCombinerL = 0;
[[vk::constant_id(3)]] const uint rpColorCombinerH = 0;
#endif
[[vk::constant_id(4)]] const uint rpFlagsValue = 0;

RenderParams getRenderParams() {
    RenderParams rp;
    rp.omL = rpOtherModeL;
    rp.omH = rpOtherModeH;
#ifdef RO64_VERTEX
    rp.ccL = 0;
    rp.ccH = 0;
#else
    rp.ccL = rpColorCombinerL;
    rp.ccH = rpColorCombinerH;
#endif
    rp.flags = rpFlagsValue;
    return rp;
}

#else

[[vk::binding(6, 0)]] ByteAddressBuffer DynamicRenderParams;

RenderParams getRenderParams() {
    return loadRenderParams(DynamicRenderParams, drawIndices().instanceIndex);
}

#endif

#endif
