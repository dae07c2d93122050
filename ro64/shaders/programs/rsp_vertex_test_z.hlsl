// The vertex depth test of a test group: when the test vertex lies on screen and in front of (or
// on) the depth already drawn at its pixel, the group's triangles are copied into the vertex-test
// index buffer; otherwise their places there get degenerate triangles, which draw nothing. With
// MULTISAMPLED the depth target is multisampled and its first sample is compared.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<RSPVertexTestZCB> gConstants;

[[vk::binding(1, 0)]] StructuredBuffer<float4> screenPos;
[[vk::binding(2, 0)]] StructuredBuffer<uint> srcFaceIndices;
[[vk::binding(3, 0)]] RWStructuredBuffer<uint> dstFaceIndices;
#ifdef MULTISAMPLED
[[vk::binding(2, 1)]] Texture2DMS<float> gBackgroundDepth;
#else
[[vk::binding(2, 1)]] Texture2D<float> gBackgroundDepth;
#endif

bool vertexVisible() {
    const float4 position = screenPos[gConstants.vertexIndex];
    const float2 scaled = floor(position.xy * gConstants.resolutionScale);
    uint width, height;
#ifdef MULTISAMPLED
    uint samples;
    gBackgroundDepth.GetDimensions(width, height, samples);
#else
    gBackgroundDepth.GetDimensions(width, height);
#endif
    if (any(scaled < 0.0) || scaled.x >= float(width) || scaled.y >= float(height)) {
        return false;
    }
#ifdef MULTISAMPLED
    const float depth = gBackgroundDepth.Load(int2(scaled), 0);
#else
    const float depth = gBackgroundDepth.Load(int3(int2(scaled), 0));
#endif
    return position.z <= depth;
}

[numthreads(1, 1, 1)]
void CSMain() {
    const bool visible = vertexVisible();
    for (uint i = 0; i < gConstants.indexCount; i++) {
        dstFaceIndices[gConstants.dstIndexStart + i] = visible ? srcFaceIndices[gConstants.srcIndexStart + i] : 0;
    }
}
