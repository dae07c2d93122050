// The ray-traced image composed from its layers: the diffuse colour lit by the direct and
// indirect light, plus reflection and refraction, with the transparent layer blended over it by
// its alpha. Blended into the target by the diffuse alpha.

#include "ro64/shaders/programs/fullscreen.hlsli"

[[vk::binding(0, 0)]] SamplerState gSampler;
[[vk::binding(2, 0)]] Texture2D<float4> gDiffuse;
[[vk::binding(3, 0)]] Texture2D<float4> gDirectLight;
[[vk::binding(4, 0)]] Texture2D<float4> gIndirectLight;
[[vk::binding(5, 0)]] Texture2D<float4> gReflection;
[[vk::binding(6, 0)]] Texture2D<float4> gRefraction;
[[vk::binding(7, 0)]] Texture2D<float4> gTransparent;

float4 PSMain(FullscreenVertex input) : SV_Target0 {
    const float4 diffuse = gDiffuse.SampleLevel(gSampler, input.uv, 0.0);
    const float3 light = gDirectLight.SampleLevel(gSampler, input.uv, 0.0).rgb +
                         gIndirectLight.SampleLevel(gSampler, input.uv, 0.0).rgb;
    float3 color = diffuse.rgb * light + gReflection.SampleLevel(gSampler, input.uv, 0.0).rgb +
                   gRefraction.SampleLevel(gSampler, input.uv, 0.0).rgb;
    const float4 transparent = gTransparent.SampleLevel(gSampler, input.uv, 0.0);
    color = lerp(color, transparent.rgb, transparent.a);
    return float4(color, diffuse.a);
}
