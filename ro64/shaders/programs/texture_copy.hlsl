// A texture copied into the viewport: the texel at (uvScroll + coordinate × uvScale) × the
// source's size lands at each coordinate (0 to 1 across the viewport). With SAMPLES the source
// is multisampled and its samples are averaged: a resolve done by a shader.

#include "ro64/shaders/programs/fullscreen.hlsli"
#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<TextureCopyCB> gConstants;

#ifdef SAMPLES
[[vk::binding(1, 0)]] Texture2DMS<float4, SAMPLES> gInput;
#else
[[vk::binding(1, 0)]] Texture2D<float4> gInput;
#endif

float4 PSMain(FullscreenVertex input) : SV_Target0 {
    uint width, height;
#ifdef SAMPLES
    uint samples;
    gInput.GetDimensions(width, height, samples);
#else
    gInput.GetDimensions(width, height);
#endif
    const int2 size = int2(width, height);
    const float2 texel = (gConstants.uvScroll + input.uv * gConstants.uvScale) * float2(size);
    const int2 pixel = clamp(int2(floor(texel)), int2(0, 0), size - 1);
#ifdef SAMPLES
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    [unroll]
    for (int s = 0; s < SAMPLES; s++) {
        sum += gInput.Load(pixel, s);
    }
    return sum / float(SAMPLES);
#else
    return gInput.Load(int3(pixel, 0));
#endif
}
