// Conversions between a colour and a depth target over the viewport, pixel for pixel (both
// targets have the same size and scale). A framebuffer that the game drew as depth and reads as
// colour holds 16-bit N64 depth words, which read as RGBA5551 colours, and the other way round:
// - without DEPTH_OUTPUT the depth source becomes the colour of its 16-bit depth word;
// - with DEPTH_OUTPUT the colour source, as a 16-bit word, becomes depth.
// With SAMPLES the source is multisampled and each sample is converted on its own.

#include "ro64/shaders/programs/fullscreen.hlsli"
#include "ro64/shaders/programs/guest_pixels.hlsli"
#include "ro64/shaders/programs/pass_constants.hlsli"

// Whether the colour side is high colour; 8- and 16-bit channels round to the same words.
[[vk::push_constant]] ConstantBuffer<RenderTargetCopyCB> gConstants;

#ifdef DEPTH_OUTPUT
#define SOURCE_TYPE float4
#else
#define SOURCE_TYPE float
#endif

#ifdef SAMPLES
[[vk::binding(1, 0)]] Texture2DMS<SOURCE_TYPE, SAMPLES> gInput;
#else
[[vk::binding(1, 0)]] Texture2D<SOURCE_TYPE> gInput;
#endif

struct PixelOutput {
    float4 color : SV_Target0;
#ifdef DEPTH_OUTPUT
    float depth : SV_Depth;
#endif
};

#ifdef SAMPLES
PixelOutput PSMain(FullscreenVertex input, uint sampleIndex : SV_SampleIndex) {
    const SOURCE_TYPE source = gInput.Load(int2(input.position.xy), sampleIndex);
#else
PixelOutput PSMain(FullscreenVertex input) {
    const SOURCE_TYPE source = gInput.Load(int3(int2(input.position.xy), 0));
#endif
    PixelOutput output;
#ifdef DEPTH_OUTPUT
    output.color = float4(0.0, 0.0, 0.0, 0.0);
    output.depth = Depth16ToFloat(Float4ToRGBA16(source, 0));
#else
    output.color = RGBA16ToFloat4(FloatToDepth16(source));
#endif
    return output;
}
