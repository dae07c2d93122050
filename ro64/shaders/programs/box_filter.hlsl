// Downsampling by a whole factor: each output pixel is the average of the block of input pixels
// it stands for. The blocks start `Misalignment` pixels before the input's origin, so that they
// line up with the game's pixels when the scaled image does not start on a block boundary; input
// pixels outside the image are left out of the average.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<BoxFilterCB> gConstants;

[[vk::binding(1, 0)]] Texture2D<float4> gInput;
[[vk::binding(2, 0)]] RWTexture2D<float4> gOutput;

[numthreads(8, 8, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    const int2 scale = max(gConstants.ResolutionScale, int2(1, 1));
    uint outputWidth, outputHeight;
    gOutput.GetDimensions(outputWidth, outputHeight);
    if (any(id.xy >= uint2(outputWidth, outputHeight))) {
        return;
    }
    const int2 first = int2(id.xy) * scale - gConstants.Misalignment;
    const int2 start = max(first, int2(0, 0));
    const int2 end = min(first + scale, gConstants.Resolution);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (int y = start.y; y < end.y; y++) {
        for (int x = start.x; x < end.x; x++) {
            sum += gInput.Load(int3(x, y, 0));
        }
    }
    const int2 extent = max(end - start, int2(1, 1));
    gOutput[id.xy] = sum / float(extent.x * extent.y);
}
