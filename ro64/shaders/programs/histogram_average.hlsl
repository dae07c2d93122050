// The average luminance of the histogram, adapted over time: the count-weighted mean bin of the
// pixels above bin 0 is turned back into a luminance, and the stored value moves towards it by
// 1 - e^(-timeDelta × tau). One group: each thread weighs four bins, then the sums are reduced.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<HistogramAverageCB> gConstants;

[[vk::binding(1, 0)]] ByteAddressBuffer LuminanceHistogram;
[[vk::binding(2, 0)]] RWTexture2D<float> LuminanceOutput;

static const uint GroupSize = 64;

groupshared float gWeighted[GroupSize];

[numthreads(8, 8, 1)]
void CSMain(uint flat : SV_GroupIndex) {
    const uint4 counts = LuminanceHistogram.Load4(flat * 16);
    const float4 bins = float4(flat * 4, flat * 4 + 1, flat * 4 + 2, flat * 4 + 3);
    gWeighted[flat] = dot(float4(counts), bins);
    GroupMemoryBarrierWithGroupSync();
    for (uint stride = GroupSize / 2; stride > 0; stride >>= 1) {
        if (flat < stride) {
            gWeighted[flat] += gWeighted[flat + stride];
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (flat == 0) {
        const uint darkPixels = LuminanceHistogram.Load(0);
        const float litPixels = max(float(gConstants.pixelCount) - float(darkPixels), 1.0);
        const float meanBin = gWeighted[0] / litPixels - 1.0;
        const float average = exp2(meanBin / 254.0 * gConstants.luminanceRange + gConstants.minLuminance);
        const float previous = LuminanceOutput[uint2(0, 0)];
        const float adaptation = 1.0 - exp(-gConstants.timeDelta * gConstants.tau);
        // A store that holds no number yet (a new texture) is replaced outright.
        LuminanceOutput[uint2(0, 0)] = isfinite(previous) ? previous + (average - previous) * adaptation : average;
    }
}
