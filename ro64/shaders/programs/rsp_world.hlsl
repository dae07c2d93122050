// World-space vertices for a frame: each vertex of the range moved to the frame's weight and
// transformed by its interpolated world matrix, its normal by the inverse transpose, and its
// velocity as the move from where the previous frame's matrix and weight put it.

#include "ro64/shaders/programs/pass_constants.hlsli"
#include "ro64/shaders/programs/rsp_vertex.hlsli"
#include "ro64/shaders/shader_records.hlsli"

[[vk::push_constant]] ConstantBuffer<RSPWorldCB> gConstants;

[[vk::binding(1, 0)]] Buffer<float> srcPos;
[[vk::binding(2, 0)]] Buffer<float> srcVel;
[[vk::binding(3, 0)]] Buffer<int> srcNorm;
[[vk::binding(4, 0)]] Buffer<uint> srcIndices;
[[vk::binding(5, 0)]] StructuredBuffer<Transform> worldMats;
[[vk::binding(6, 0)]] StructuredBuffer<Transform> invTWorldMats;
[[vk::binding(7, 0)]] StructuredBuffer<Transform> prevWorldMats;
[[vk::binding(8, 0)]] RWStructuredBuffer<float4> dstPos;
[[vk::binding(9, 0)]] RWStructuredBuffer<float4> dstNorm;
[[vk::binding(10, 0)]] RWStructuredBuffer<float4> dstVel;

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) {
        return;
    }
    const uint vertex = gConstants.vertexStart + id.x;
    const uint transform = srcIndices[vertex];
    const float3 current = interpolatedPosition(srcPos, srcVel, vertex, gConstants.curFrameWeight);
    const float3 previous = interpolatedPosition(srcPos, srcVel, vertex, gConstants.prevFrameWeight);
    const float4 position = mul(float4(current, 1.0), worldMats[transform].m);
    const float4 previousPosition = mul(float4(previous, 1.0), prevWorldMats[transform].m);
    const float3 normal = mul(vertexNormal(srcNorm, vertex), (float3x3)invTWorldMats[transform].m);
    const float lengthSquared = dot(normal, normal);
    dstPos[vertex] = position;
    dstNorm[vertex] = float4(lengthSquared > 0.0 ? normal * rsqrt(lengthSquared) : normal, 0.0);
    dstVel[vertex] = float4(position.xyz - previousPosition.xyz, 0.0);
}
