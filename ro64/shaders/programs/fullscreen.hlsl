// The full-screen triangle: three vertices without input, the second and third far enough out
// that the triangle covers the viewport, which then clips it.

#include "ro64/shaders/programs/fullscreen.hlsli"

FullscreenVertex VSMain(uint id : SV_VertexID) {
    FullscreenVertex output;
    output.uv = float2((id << 1) & 2, id & 2);
    output.position = float4(output.uv * 2.0 - 1.0, 0.0, 1.0);
    return output;
}
