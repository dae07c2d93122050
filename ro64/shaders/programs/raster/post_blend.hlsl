// The post-blend noise passes: after a draw whose RDP dithers its colour with noise, the
// framebuffer renderer draws the same primitives again, adding one field of noise and then
// subtracting another (or, for the negative option, only subtracting), so that the picture
// carries the RDP's noise dither at the target's resolution. The pipelines add or subtract this
// shader's colour and leave alpha alone. Build defines: POST_BLEND_STREAM (0 the added field,
// 1 the subtracted one, 2 the negative option's).

#include "ro64/shaders/programs/dither.hlsli"
#include "ro64/shaders/shader_records.hlsli"

[[vk::push_constant]] ConstantBuffer<RasterParams> gConstants;
[[vk::binding(1, 0)]] ConstantBuffer<FrameParams> FrParams;

float4 PSMain(in float4 position : SV_POSITION) : SV_TARGET0 {
    const uint2 pixel = uint2(position.xy);
    const uint seed = (FrParams.frameCount * 3 + POST_BLEND_STREAM) ^ (gConstants.renderIndex << 8);
    const uint noise = initRand(seed, (pixel.y << 16) ^ pixel.x);
    // Up to 7 of 255 a channel, as the RDP's dither adds below its 5-bit steps.
    const float3 value = float3(noise & 7, (noise >> 3) & 7, (noise >> 6) & 7) / 255.0;
    return float4(value * FrParams.ditherNoiseStrength, 0.0);
}
