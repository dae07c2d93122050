// An image resampled to the output's size: each output pixel samples the input at its centre with
// the set's sampler (the nearest clamp sampler).

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<TextureCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] RWTexture2D<float4> gOutput;
[[vk::binding(3, 0)]] SamplerState gSampler;

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.TextureSize)) {
        return;
    }
    const float2 uv = (float2(id.xy) + 0.5) * gConstants.TexelSize;
    gOutput[id.xy] = gInput.SampleLevel(gSampler, uv, 0.0);
}
