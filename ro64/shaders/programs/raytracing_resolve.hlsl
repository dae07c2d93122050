// The ray-traced shading resolved into the render target: the diffuse colour lit by the filtered
// direct and indirect light, plus reflection and refraction, and the transparent layer over it.
// Reads the images of the raster layout's set 0 at the pixel; blended in by the diffuse alpha.

#include "ro64/shaders/programs/fullscreen.hlsli"

[[vk::binding(49, 0)]] RWTexture2D<float4> gDiffuse;
[[vk::binding(53, 0)]] RWTexture2D<float4> gReflection;
[[vk::binding(54, 0)]] RWTexture2D<float4> gRefraction;
[[vk::binding(55, 0)]] RWTexture2D<float4> gTransparent;
[[vk::binding(65, 0)]] RWTexture2D<float4> gFilteredDirectLight;
[[vk::binding(66, 0)]] RWTexture2D<float4> gFilteredIndirectLight;

float4 PSMain(FullscreenVertex input) : SV_Target0 {
    const uint2 pixel = uint2(input.position.xy);
    const float4 diffuse = gDiffuse[pixel];
    float3 color = diffuse.rgb * (gFilteredDirectLight[pixel].rgb + gFilteredIndirectLight[pixel].rgb) +
                   gReflection[pixel].rgb + gRefraction[pixel].rgb;
    const float4 transparent = gTransparent[pixel];
    color = lerp(color, transparent.rgb, transparent.a);
    return float4(color, diffuse.a);
}
