// The luminance histogram of an HDR image: 256 bins over log2 luminance, bin 0 for pixels too dark
// for a logarithm and bins 1 to 255 spread over [minLuminance, minLuminance + range) (both in
// log2 units). Each group counts its 8 × 8 pixels in shared memory and adds its counts to the
// histogram, which the clear pass zeroed.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<LuminanceHistogramCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> HDRTexture;
[[vk::binding(2, 0)]] RWByteAddressBuffer LuminanceHistogram;

static const uint BinCount = 256;
static const uint GroupSize = 64;
static const float3 LuminanceWeights = float3(0.2126, 0.7152, 0.0722);

groupshared uint gBins[BinCount];

uint luminanceBin(float luminance) {
    if (luminance < 1.0 / 65536.0) {
        return 0;
    }
    const float position = saturate((log2(luminance) - gConstants.minLuminance) * gConstants.oneOverLuminanceRange);
    return uint(position * 254.0 + 1.0);
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID, uint flat : SV_GroupIndex) {
    for (uint bin = flat; bin < BinCount; bin += GroupSize) {
        gBins[bin] = 0;
    }
    GroupMemoryBarrierWithGroupSync();
    if (id.x < gConstants.inputWidth && id.y < gConstants.inputHeight) {
        const float luminance = dot(HDRTexture.Load(int3(id.xy, 0)).rgb, LuminanceWeights);
        InterlockedAdd(gBins[luminanceBin(luminance)], 1);
    }
    GroupMemoryBarrierWithGroupSync();
    for (uint bin = flat; bin < BinCount; bin += GroupSize) {
        if (gBins[bin] != 0) {
            LuminanceHistogram.InterlockedAdd(bin * 4, gBins[bin]);
        }
    }
}
