// The VI image shown in the window: the framebuffer image sampled with the user's filter (the
// set's sampler, nearest or linear) and the VI's gamma applied.

#include "ro64/shaders/programs/video_interface.hlsli"

float4 PSMain(FullscreenVertex input) : SV_Target0 {
    const float2 uv = videoTexel(input) / gConstants.textureResolution;
    return videoOutput(gInput.SampleLevel(gSampler, uv, 0.0));
}
