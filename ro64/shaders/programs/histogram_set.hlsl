// Sets the adapted luminance to a value, for a start without adaptation.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<HistogramSetCB> gConstants;

[[vk::binding(1, 0)]] RWTexture2D<float> LuminanceOutput;

[numthreads(1, 1, 1)]
void CSMain() {
    LuminanceOutput[uint2(0, 0)] = gConstants.luminanceValue;
}
