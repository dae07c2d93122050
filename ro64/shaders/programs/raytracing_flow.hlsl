// The previous ray-traced image carried along the motion flow into this frame: each pixel takes
// the input where its content was, exposed by the average luminance, and is blended in by the
// input's alpha.

#include "ro64/shaders/programs/fullscreen.hlsli"

[[vk::binding(1, 0)]] Texture2D<float4> gInput;
// The screen-space motion of each pixel since the previous frame, in UV units.
[[vk::binding(2, 0)]] Texture2D<float4> gFlow;
[[vk::binding(3, 0)]] Texture2D<float> gLumaAvg;
[[vk::binding(4, 0)]] SamplerState gSampler;

// The luminance an average pixel is exposed to.
static const float MiddleGrey = 0.18;

float4 PSMain(FullscreenVertex input) : SV_Target0 {
    const float2 flow = gFlow.SampleLevel(gSampler, input.uv, 0.0).xy;
    const float4 color = gInput.SampleLevel(gSampler, input.uv - flow, 0.0);
    const float exposure = MiddleGrey / max(gLumaAvg.Load(int3(0, 0, 0)), 1e-4);
    return float4(color.rgb * exposure, color.a);
}
