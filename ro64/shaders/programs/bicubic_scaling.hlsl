// An image scaled to another size with a Catmull-Rom bicubic filter: each output pixel weighs the
// 4 × 4 input pixels around its centre (edges repeated). The weights sum to one, so flat areas
// stay flat.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<BicubicCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] RWTexture2D<float4> gOutput;
[[vk::binding(3, 0)]] SamplerState gSampler;

float4 catmullRomWeights(float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return float4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
                  0.5 * t3 - 0.5 * t2);
}

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.OutputResolution)) {
        return;
    }
    const float2 ratio = float2(gConstants.InputResolution) / float2(gConstants.OutputResolution);
    const float2 position = (float2(id.xy) + 0.5) * ratio - 0.5;
    const float2 base = floor(position);
    const float4 wx = catmullRomWeights(position.x - base.x);
    const float4 wy = catmullRomWeights(position.y - base.y);
    const int2 last = int2(gConstants.InputResolution) - 1;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    [unroll]
    for (int j = 0; j < 4; j++) {
        float4 row = float4(0.0, 0.0, 0.0, 0.0);
        [unroll]
        for (int i = 0; i < 4; i++) {
            const int2 texel = clamp(int2(base) + int2(i - 1, j - 1), int2(0, 0), last);
            row += gInput.Load(int3(texel, 0)) * wx[i];
        }
        sum += row * wy[j];
    }
    gOutput[id.xy] = saturate(sum);
}
