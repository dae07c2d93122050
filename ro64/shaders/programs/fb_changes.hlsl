// A framebuffer's RAM image uploaded into a pooled texture: every guest pixel is decoded into the
// colour (or, for depth images, the depth) texture, and the change mask marks the pixels drawn
// from RAM. With COMPARE the image is compared with the previous one: only pixels whose words
// differ are marked, and they are counted.

#include "ro64/shaders/programs/guest_image.hlsli"
#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<FbCommonCB> gConstants;

[[vk::binding(1, 0)]] Buffer<uint> gNewInput;
#ifdef COMPARE
[[vk::binding(2, 0)]] Buffer<uint> gCurInput;
[[vk::binding(3, 0)]] RWStructuredBuffer<uint> gOutputCount;
#endif
// The colour and depth slots hold the same texture; which one is written follows the format.
[[vk::binding(0, 1)]] RWTexture2D<float4> gOutputChangeColor;
[[vk::binding(1, 1)]] RWTexture2D<float4> gOutputChangeDepth;
[[vk::binding(2, 1)]] RWTexture2D<uint> gOutputChangeBoolean;

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.resolution)) {
        return;
    }
    const uint index = id.y * gConstants.resolution.x + id.x;
    const uint newValue = loadGuestPixel(gNewInput, index, gConstants.siz);
    bool changed = true;
#ifdef COMPARE
    changed = loadGuestPixel(gCurInput, index, gConstants.siz) != newValue;
    if (changed) {
        InterlockedAdd(gOutputCount[0], 1);
    }
#endif
    const uint2 pixel = id.xy + gConstants.offset;
    if (gConstants.fmt == FormatDepth) {
        gOutputChangeDepth[pixel] = float4(Depth16ToFloat(newValue), 0.0, 0.0, 1.0);
    } else {
        gOutputChangeColor[pixel] = UINTToFloat4(newValue, gConstants.siz, gConstants.fmt);
    }
    gOutputChangeBoolean[pixel] = changed ? 1 : 0;
}
