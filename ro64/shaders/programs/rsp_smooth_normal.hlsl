// Smooth world-space normals: each vertex that the triangles of [indexStart, indexStart +
// indexCount) use gets the normalised sum of the face normals of the triangles it belongs to,
// each weighted by its area. One thread per index; threads of one vertex write the same value.

#include "ro64/shaders/programs/pass_constants.hlsli"

[[vk::push_constant]] ConstantBuffer<RSPSmoothNormalCB> gConstants;

[[vk::binding(1, 0)]] StructuredBuffer<float4> srcWorldPos;
[[vk::binding(2, 0)]] StructuredBuffer<float4> srcCol;
[[vk::binding(3, 0)]] StructuredBuffer<uint> srcFaceIndices;
[[vk::binding(4, 0)]] RWStructuredBuffer<float4> dstWorldNorm;

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.indexCount) {
        return;
    }
    const uint vertex = srcFaceIndices[gConstants.indexStart + id.x];
    float3 sum = float3(0.0, 0.0, 0.0);
    for (uint first = 0; first + 2 < gConstants.indexCount; first += 3) {
        const uint3 corners = uint3(srcFaceIndices[gConstants.indexStart + first],
                                     srcFaceIndices[gConstants.indexStart + first + 1],
                                     srcFaceIndices[gConstants.indexStart + first + 2]);
        if (any(corners == vertex)) {
            const float3 a = srcWorldPos[corners.x].xyz;
            sum += cross(srcWorldPos[corners.y].xyz - a, srcWorldPos[corners.z].xyz - a);
        }
    }
    const float lengthSquared = dot(sum, sum);
    dstWorldNorm[vertex] = float4(lengthSquared > 0.0 ? sum * rsqrt(lengthSquared) : sum, 0.0);
}
