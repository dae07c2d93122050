// The VI image scaled with sharp pixel edges that are still anti-aliased: inside a texel the
// colour is flat, and only across the one output pixel that straddles a texel edge does it blend
// linearly into the neighbour. Needs the linear sampler.

#include "ro64/shaders/programs/video_interface.hlsli"

float4 PSMain(FullscreenVertex input) : SV_Target0 {
    const float2 texel = videoTexel(input);
    // Texels per output pixel along each axis.
    const float2 footprint = max(fwidth(texel), float2(1e-5, 1e-5));
    const float2 corner = floor(texel - 0.5);
    const float2 fraction = texel - 0.5 - corner;
    const float2 blend = saturate((fraction - 0.5) / footprint + 0.5);
    const float2 uv = (corner + 0.5 + blend) / gConstants.textureResolution;
    return videoOutput(gInput.SampleLevel(gSampler, uv, 0.0));
}
