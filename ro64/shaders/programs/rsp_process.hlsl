// The RSP's per-vertex work for a frame, finishing what the display-list thread left: each vertex
// of [vertexStart, vertexStart + vertexCount) is moved to the frame's weight, transformed by its
// world and view-projection transforms into the screen position of its viewport, lit by its
// lights, fogged, and given generated texture coordinates when asked.
//
// Transforms are applied to row vectors. Lights, look-at vectors and world positions share the
// space that the world transforms lead to. The outputs are indexed like the vertices.

#include "ro64/shaders/programs/pass_constants.hlsli"
#include "ro64/shaders/programs/rsp_vertex.hlsli"
#include "ro64/shaders/shader_records.hlsli"

[[vk::push_constant]] ConstantBuffer<RSPProcessCB> gConstants;

[[vk::binding(1, 0)]] Buffer<float> srcPos;
[[vk::binding(2, 0)]] Buffer<float> srcVel;
[[vk::binding(3, 0)]] Buffer<float> srcTc;
[[vk::binding(4, 0)]] Buffer<float> srcTcVel;
[[vk::binding(5, 0)]] Buffer<uint> srcCol;
[[vk::binding(6, 0)]] Buffer<int> srcNorm;
[[vk::binding(7, 0)]] Buffer<uint> srcViewProjIndices;
[[vk::binding(8, 0)]] Buffer<uint> srcWorldIndices;
[[vk::binding(9, 0)]] Buffer<uint> srcFogIndices;
[[vk::binding(10, 0)]] Buffer<uint> srcLightIndices;
[[vk::binding(11, 0)]] Buffer<uint> srcLightCounts;
[[vk::binding(12, 0)]] Buffer<uint> srcLookAtIndices;
[[vk::binding(13, 0)]] ByteAddressBuffer rspViewportVector;
[[vk::binding(14, 0)]] StructuredBuffer<RSPFog> rspFogVector;
[[vk::binding(15, 0)]] ByteAddressBuffer rspLightVector;
[[vk::binding(16, 0)]] ByteAddressBuffer rspLookAtVector;
[[vk::binding(17, 0)]] StructuredBuffer<Transform> viewProjTransforms;
[[vk::binding(18, 0)]] StructuredBuffer<Transform> worldTransforms;
[[vk::binding(19, 0)]] RWStructuredBuffer<float4> dstPos;
[[vk::binding(20, 0)]] RWStructuredBuffer<float2> dstTc;
[[vk::binding(21, 0)]] RWStructuredBuffer<float4> dstCol;

static const float Pi = 3.14159265;
// Texture generation bits of a vertex's look-at word; the record index is above them.
static const uint TexGenEnabled = 1;
static const uint TexGenLinear = 2;

// A point light's falloff: its bytes are the constant, linear and quadratic terms of
// 1 / (kc + kl d + kq d²), with d in units of 64 and 8 as full strength, and never above it.
float pointLightFalloff(RSPLight light, float distance) {
    const float d = distance / 64.0;
    const float denominator = float(light.kc) + float(light.kl) * d + float(light.kq) * d * d;
    return min(8.0 / max(denominator, 1e-6), 1.0);
}

// The ambient light is the last of the vertex's lights; the others are directional, or point
// lights when they have attenuation.
float3 lightColor(uint first, uint count, float3 normal, float3 position) {
    float3 color = loadRSPLight(rspLightVector, first + count - 1).col;
    for (uint i = 0; i + 1 < count; i++) {
        const RSPLight light = loadRSPLight(rspLightVector, first + i);
        if (light.kc == 0 && light.kl == 0 && light.kq == 0) {
            color += light.col * max(dot(normal, normalize(light.posDir)), 0.0);
        } else {
            const float3 toLight = light.posDir - position;
            const float distance = length(toLight);
            const float facing = distance > 0.0 ? max(dot(normal, toLight / distance), 0.0) : 1.0;
            color += light.col * facing * pointLightFalloff(light, distance);
        }
    }
    return saturate(color);
}

// Texture generation: the normal against the look-at directions, mapped from [-1, 1] to [0, 1]
// (linearly in the angle with the linear mode), times the texture scales the vertex carries, in
// the units of the texture coordinates (a scale of (width - 1) × 64 spans the texture).
float2 generatedTexcoord(uint texGen, float3 normal, float2 scales) {
    const RSPLookAt lookAt = loadRSPLookAt(rspLookAtVector, texGen >> 2);
    const float2 facing = clamp(float2(dot(normal, normalize(lookAt.x)), dot(normal, normalize(lookAt.y))), -1.0, 1.0);
    const float2 mapped = (texGen & TexGenLinear) != 0 ? 1.0 - acos(facing) / Pi : facing * 0.5 + 0.5;
    return mapped * scales / 64.0;
}

[numthreads(64, 1, 1)]
void CSMain(uint3 id : SV_DispatchThreadID) {
    if (id.x >= gConstants.vertexCount) {
        return;
    }
    const uint vertex = gConstants.vertexStart + id.x;
    const uint viewProjIndex = srcViewProjIndices[vertex];
    const float4x4 world = worldTransforms[srcWorldIndices[vertex]].m;
    const float3 position = interpolatedPosition(srcPos, srcVel, vertex, gConstants.curFrameWeight);
    const float4 worldPosition = mul(float4(position, 1.0), world);
    const float4 clip = mul(worldPosition, viewProjTransforms[viewProjIndex].m);
    const RSPViewport viewport = loadRSPViewport(rspViewportVector, viewProjIndex);
    const float3 ndc = float3(clip.x, -clip.y, clip.z) / clip.w;
    dstPos[vertex] = float4(ndc * viewport.scale + viewport.translate, clip.w);

    const uint firstByte = vertex * 4;
    float4 color = float4(srcCol[firstByte], srcCol[firstByte + 1], srcCol[firstByte + 2], srcCol[firstByte + 3]) /
                   255.0;
    const uint lightCount = srcLightCounts[vertex];
    const uint texGen = srcLookAtIndices[vertex];
    float3 normal = float3(0.0, 0.0, 0.0);
    if (lightCount > 0 || (texGen & TexGenEnabled) != 0) {
        const float3 transformed = mul(vertexNormal(srcNorm, vertex), (float3x3)world);
        const float lengthSquared = dot(transformed, transformed);
        normal = lengthSquared > 0.0 ? transformed * rsqrt(lengthSquared) : transformed;
    }
    if (lightCount > 0) {
        color.rgb = lightColor(srcLightIndices[vertex], lightCount, normal, worldPosition.xyz);
    }
    const uint fogIndex = srcFogIndices[vertex];
    if (fogIndex > 0) {
        const RSPFog fog = rspFogVector[fogIndex - 1];
        color.a = clamp(ndc.z * fog.mul + fog.offset, 0.0, 255.0) / 255.0;
    }
    dstCol[vertex] = color;

    const float2 texcoord = float2(srcTc[vertex * 2], srcTc[vertex * 2 + 1]);
    if ((texGen & TexGenEnabled) != 0) {
        dstTc[vertex] = generatedTexcoord(texGen, normal, texcoord);
    } else {
        const float2 velocity = float2(srcTcVel[vertex * 2], srcTcVel[vertex * 2 + 1]);
        dstTc[vertex] = texcoord - velocity * (1.0 - gConstants.curFrameWeight);
    }
}
