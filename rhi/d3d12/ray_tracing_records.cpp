/*
 * Fills the native records for acceleration-structure builds and lays out the shader binding
 * table. The geometry and instance functions each translate one record; the table function places
 * the four groups one after another with a common stride and reports where each landed. Nothing is
 * allocated or written to GPU memory here.
 */
#include "rhi/d3d12/ray_tracing_records.h"

#include <cstring>

#include "rhi/d3d12/d3d12_enum_maps.h"

namespace rhi {

D3D12_RAYTRACING_GEOMETRY_DESC geometryDesc(const RenderBottomLevelASMesh& mesh, uint64_t indexAddress,
                                            uint64_t vertexAddress) {
    D3D12_RAYTRACING_GEOMETRY_DESC geometry = {};
    geometry.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
    geometry.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION;
    if (mesh.isOpaque) {
        geometry.Flags |= D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
    }
    D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC& triangles = geometry.Triangles;
    triangles.Transform3x4 = 0;
    // Without an index buffer Direct3D 12 wants format UNKNOWN and a count of 0, whatever the mesh
    // carries.
    triangles.IndexFormat = indexAddress != 0 ? DXGI_FORMAT(toDXGIFormat(mesh.indexFormat)) : DXGI_FORMAT_UNKNOWN;
    triangles.VertexFormat = DXGI_FORMAT(toDXGIFormat(mesh.vertexFormat));
    triangles.IndexCount = indexAddress != 0 ? mesh.indexCount : 0;
    triangles.VertexCount = mesh.vertexCount;
    triangles.IndexBuffer = indexAddress;
    triangles.VertexBuffer.StartAddress = vertexAddress;
    triangles.VertexBuffer.StrideInBytes = mesh.vertexStride;
    return geometry;
}

D3D12_RAYTRACING_INSTANCE_DESC instanceDesc(const RenderTopLevelASInstance& instance, uint64_t blasAddress) {
    D3D12_RAYTRACING_INSTANCE_DESC desc = {};
    // Copies 48 bytes, three rows of four floats, so the source has to use that same row order.
    std::memcpy(desc.Transform, instance.transform, sizeof(desc.Transform));
    desc.InstanceID = instance.instanceID & 0xFFFFFF;
    desc.InstanceMask = instance.instanceMask & 0xFF;
    desc.InstanceContributionToHitGroupIndex = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
    desc.Flags = instance.cullDisable ? D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE
                                      : D3D12_RAYTRACING_INSTANCE_FLAG_NONE;
    desc.AccelerationStructure = blasAddress;
    return desc;
}

uint64_t shaderBindingTableLayout(const RenderShaderBindingGroups& groups, uint32_t parameterCount,
                                  RenderShaderBindingGroupsInfo& info) {
    const uint32_t stride = shaderRecordStride(parameterCount);
    uint64_t total = 0;
    const auto place = [&](const RenderShaderBindingGroup& group, RenderShaderBindingGroupInfo& groupInfo) {
        groupInfo = RenderShaderBindingGroupInfo();
        if (group.pipelineProgramsCount == 0) {
            return;
        }
        // Strides are multiples of 64, so each group starts on the 64 bytes a table address needs.
        // With 2 parameters the stride is 48 rounded up to 64: one ray generation program sits at
        // 0, two miss programs at 64, and the 192 bytes used are returned as 256.
        groupInfo.offset = total;
        groupInfo.size = uint64_t(stride) * group.pipelineProgramsCount;
        groupInfo.stride = stride;
        total += groupInfo.size;
    };
    place(groups.rayGen, info.rayGen);
    place(groups.miss, info.miss);
    place(groups.hitGroup, info.hitGroup);
    place(groups.callable, info.callable);
    return alignTo(total, RaytracingSizeAlignment);
}

} // namespace rhi
