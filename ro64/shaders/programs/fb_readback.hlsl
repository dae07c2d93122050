// Rows of a render target written back as guest pixel words, at the rows' place in the guest
// image. Colour targets are converted to the framebuffer's size and format, 16-bit pixels
// dithered by the framebuffer's dither mode; with DEPTH the depth target becomes 16-bit N64
// depth, and with MULTISAMPLED too, the first sample of each pixel of a multisampled one.

#include "ro64/shaders/programs/dither.hlsli"
#include "ro64/shaders/programs/guest_pixels.hlsli"
#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<FbCommonCB> gConstants;

[[vk::binding(1, 0)]] RWBuffer<uint> gOutput;
#if defined(MULTISAMPLED)
[[vk::binding(0, 1)]] Texture2DMS<float> gInput;
#elif defined(DEPTH)
[[vk::binding(0, 1)]] Texture2D<float> gInput;
#else
[[vk::binding(0, 1)]] Texture2D<float4> gInput;
#endif

[numthreads(64, 4, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (any(id.xy >= gConstants.resolution) || gConstants.siz == 0) {
        return;
    }
    const uint2 pixel = id.xy + gConstants.offset;
    const uint index = pixel.y * gConstants.resolution.x + id.x;
#if defined(MULTISAMPLED)
    gOutput[index] = EndianSwapUINT16(FloatToDepth16(gInput.Load(int2(pixel), 0)));
#elif defined(DEPTH)
    gOutput[index] = EndianSwapUINT16(FloatToDepth16(gInput.Load(int3(pixel, 0))));
#else
    const uint dither = DitherPatternValue(gConstants.ditherPattern, pixel, gConstants.ditherRandomSeed);
    const uint value = Float4ToUINT(gInput.Load(int3(pixel, 0)), gConstants.siz, gConstants.fmt, dither);
    gOutput[index] = EndianSwapUINT(value, gConstants.siz);
#endif
}
