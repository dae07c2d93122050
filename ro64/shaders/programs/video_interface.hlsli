// What both VI output shaders share: the push data and resources, and the VI's gamma.

#ifndef RO64_VIDEO_INTERFACE_HLSLI
#define RO64_VIDEO_INTERFACE_HLSLI

#include "ro64/shaders/programs/fullscreen.hlsli"
#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<VideoInterfaceCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> gInput;
// A border sampler: whatever lies outside the image is black.
[[vk::binding(2, 0)]] SamplerState gSampler;

// The image fills the top-left videoResolution texels of a texture of textureResolution texels.
float2 videoTexel(FullscreenVertex input) {
    return input.uv * gConstants.videoResolution;
}

float4 videoOutput(float4 color) {
    const float3 rgb = saturate(color.rgb);
    // The VI's gamma is usually off (1): then the power is the identity, and costly to compute.
    return float4(gConstants.gamma == 1.0 ? rgb : pow(rgb, gConstants.gamma), 1.0);
}

#endif
