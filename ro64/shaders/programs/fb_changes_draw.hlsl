// A pooled RAM image drawn into a render target over the viewport: only the pixels that its
// change mask marks are written. With DEPTH the image is a depth image and the pass writes
// depth; its colour output goes to the depth target's stand-in colour attachment.

#include "ro64/shaders/programs/fullscreen.hlsli"
#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<FbChangesDrawCommonCB> gConstants;

#ifdef DEPTH
[[vk::binding(2, 0)]] Texture2D<float> gDepth;
#else
[[vk::binding(1, 0)]] Texture2D<float4> gColor;
#endif
[[vk::binding(3, 0)]] Texture2D<uint> gBoolean;

struct PixelOutput {
    float4 color : SV_Target0;
#ifdef DEPTH
    float depth : SV_Depth;
#endif
};

PixelOutput PSMain(FullscreenVertex input) {
    const int2 size = int2(gConstants.Resolution);
    const int3 pixel = int3(clamp(int2(floor(input.uv * float2(size))), int2(0, 0), size - 1), 0);
    if (gBoolean.Load(pixel) == 0) {
        discard;
    }
    PixelOutput output;
#ifdef DEPTH
    output.color = float4(0.0, 0.0, 0.0, 0.0);
    output.depth = gDepth.Load(pixel);
#else
    output.color = gColor.Load(pixel);
#endif
    return output;
}
