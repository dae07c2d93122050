// Ray-tracing records: binding-table layout, instance and geometry records, and the state
// object's subobjects. Nothing here traces a ray.

#include "rhi/d3d12/d3d12_shader.h"
#include "rhi/d3d12/ray_tracing_records.h"
#include "rhi/d3d12/ray_tracing_state_object.h"

#include <gtest/gtest.h>

namespace rhi {
namespace {

// Checks the CPU-side data for ray tracing field by field: the arithmetic of the binding table,
// the conversion of instances and meshes, and the subobject list of a pipeline. Each test builds
// its own input and no device is created. In the last test position carries meaning: the order of
// the list is settled first, and the later casts of untyped description pointers rely on it.
TEST(D3D12RayTracing, BindingTableLayout) {
    // The argument adds 8 bytes per unit to the 32-byte shader identifier, and the sum is rounded
    // up to 64, the alignment Direct3D requires for the start of a shader table. With 0 the bare
    // 32 bytes still become 64.
    EXPECT_EQ(shaderRecordStride(3), 64u);   // 32 + 24 rounded up
    EXPECT_EQ(shaderRecordStride(5), 128u);  // 32 + 40 rounded up
    EXPECT_EQ(shaderRecordStride(0), 64u);
    // One zeroed array can serve all the groups because the figures checked here follow from the
    // counts and the stride.
    const RenderPipelineProgram programs[3] = {};
    RenderShaderBindingGroups groups;
    groups.rayGen = {programs, 1};
    groups.miss = {programs, 2};
    groups.hitGroup = {programs, 1};
    RenderShaderBindingGroupsInfo info;
    // The stride for 5 is 128. One ray generation record fills 0 to 127, two miss records 128 to
    // 383 and one hit group 384 to 511, which makes 512 in total.
    const uint64_t total = shaderBindingTableLayout(groups, 5, info);
    EXPECT_EQ(info.rayGen.offset, 0u);
    EXPECT_EQ(info.rayGen.size, 128u);
    EXPECT_EQ(info.miss.offset, 128u);
    EXPECT_EQ(info.miss.size, 256u);
    EXPECT_EQ(info.miss.stride, 128u);
    EXPECT_EQ(info.hitGroup.offset, 384u);
    // The callable group was left at its defaults, so its offset stays 0 instead of continuing at
    // 512.
    EXPECT_EQ(info.callable.offset, 0u);
    EXPECT_EQ(info.callable.size, 0u);
    EXPECT_EQ(info.callable.stride, 0u);
    EXPECT_EQ(total, 512u);
}

TEST(D3D12RayTracing, InstanceAndGeometryRecords) {
    RenderTopLevelASInstance instance;
    // Direct3D stores the ID in 24 bits beside the 8-bit mask, so the top digit is lost: 0x1234567
    // becomes 0x234567.
    instance.instanceID = 0x1234567;
    instance.instanceMask = 0xF0;
    // This value also has 24 bits and shares its word with the flags. 0xABCDEF01 is cut to
    // 0xCDEF01, and the upper 0xAB must not leak into them.
    instance.instanceContributionToHitGroupIndex = 0xABCDEF01;
    instance.cullDisable = true;
    instance.transform[0][0] = 1.0f;
    // An element off the diagonal shows that rows and columns are not swapped; in the 3x4 matrix
    // this one is the translation along z.
    instance.transform[2][3] = 7.0f;
    const D3D12_RAYTRACING_INSTANCE_DESC desc = instanceDesc(instance, 0x10000);
    EXPECT_EQ(desc.InstanceID, 0x234567u);
    EXPECT_EQ(desc.InstanceMask, 0xF0u);
    EXPECT_EQ(desc.InstanceContributionToHitGroupIndex, 0xCDEF01u);
    EXPECT_EQ(desc.Flags, uint32_t(D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE));
    EXPECT_EQ(desc.Transform[2][3], 7.0f);
    EXPECT_EQ(desc.AccelerationStructure, 0x10000u);
    // Instance records are read from GPU memory as a packed array, so the structure must be
    // exactly 64 bytes long.
    EXPECT_EQ(sizeof(desc), 64u);
    // The records alone take 5 × 64 = 320 bytes. The function returns a padded size, so a buffer
    // should be sized with it and not by multiplication.
    EXPECT_EQ(instanceArraySize(5), 512u);

    RenderBottomLevelASMesh mesh;
    mesh.indexFormat = RenderFormat::R16_UINT;
    mesh.vertexFormat = RenderFormat::R32G32B32_FLOAT;
    mesh.indexCount = 6;
    mesh.vertexCount = 4;
    mesh.vertexStride = 12;
    mesh.isOpaque = true;
    const D3D12_RAYTRACING_GEOMETRY_DESC indexed = geometryDesc(mesh, 0x2000, 0x3000);
    EXPECT_EQ(sizeof(indexed), 56u);
    // The mesh asks for opacity alone; the flag against duplicate any-hit calls is added by the
    // conversion.
    EXPECT_EQ(indexed.Flags, D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION |
                                 D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE);
    EXPECT_EQ(indexed.Triangles.IndexFormat, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(indexed.Triangles.IndexBuffer, 0x2000u);
    EXPECT_EQ(indexed.Triangles.VertexBuffer.StrideInBytes, 12u);
    // The index address decides whether the geometry is indexed. With address 0 the same mesh
    // loses its count of 6, so no indices are read from a null buffer.
    const D3D12_RAYTRACING_GEOMETRY_DESC unindexed = geometryDesc(mesh, 0, 0x3000);
    EXPECT_EQ(unindexed.Triangles.IndexBuffer, 0u);
    EXPECT_EQ(unindexed.Triangles.IndexCount, 0u);
}

TEST(D3D12RayTracing, StateObjectSubobjects) {
    const uint8_t library[4] = {1, 2, 3, 4};
    const D3D12Shader shader(library, sizeof(library), nullptr, RenderShaderFormat::DXIL);
    RenderRaytracingPipelineLibrarySymbol symbols[3];
    symbols[0].importName = "RayGen";
    symbols[1].importName = "Miss";
    symbols[2].importName = "ClosestHit";
    symbols[2].exportName = "ClosestHitRenamed";
    RenderRaytracingPipelineLibrary libraryDesc;
    libraryDesc.shader = &shader;
    libraryDesc.symbols = symbols;
    libraryDesc.symbolsCount = 3;
    RenderRaytracingPipelineHitGroup hitGroup;
    hitGroup.hitGroupName = "Hits";
    hitGroup.closestHitName = "ClosestHit";
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &libraryDesc;
    desc.librariesCount = 1;
    desc.hitGroups = &hitGroup;
    desc.hitGroupsCount = 1;
    desc.maxPayloadSize = 16;
    desc.maxRecursionDepth = 2;
    // This switch surfaces as the ALLOW_STATE_OBJECT_ADDITIONS flag, checked on the state object
    // config below.
    desc.stateUpdateEnabled = true;

    RaytracingStateObjectBuilder builder;
    builder.build(desc, nullptr, nullptr, nullptr);
    const std::vector<D3D12_STATE_SUBOBJECT>& subobjects = builder.subobjects();
    // The shader config at index 2 comes before the association at index 3 that points to it. A
    // new subobject in the middle would shift the fixed indices used further down.
    const D3D12_STATE_SUBOBJECT_TYPE order[] = {
        D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY,
        D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP,
        D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG,
        D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION,
        D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE,
        D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION,
        D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE,
        D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE,
        D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG,
        D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG,
    };
    // Fatal on purpose: the loop indexes the expected order by the list's size, and the casts
    // below reach index 9.
    ASSERT_EQ(subobjects.size(), std::size(order));
    for (size_t i = 0; i < subobjects.size(); i++) {
        EXPECT_EQ(subobjects[i].Type, order[i]) << i;
    }
    EXPECT_EQ(builder.description().NumSubobjects, 10u);
    // The closest-hit shader is reached through its hit group only.
    EXPECT_EQ(builder.programNames(), (std::vector<std::string>{"RayGen", "Miss", "Hits"}));

    const auto* libraryObject = static_cast<const D3D12_DXIL_LIBRARY_DESC*>(subobjects[0].pDesc);
    ASSERT_EQ(libraryObject->NumExports, 3u);
    EXPECT_EQ(std::wstring(libraryObject->pExports[2].Name), L"ClosestHit");
    EXPECT_EQ(std::wstring(libraryObject->pExports[2].ExportToRename), L"ClosestHitRenamed");
    EXPECT_EQ(libraryObject->DXILLibrary.BytecodeLength, 4u);
    const auto* association = static_cast<const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION*>(subobjects[3].pDesc);
    // The association holds an address inside the vector itself, so the vector must not reallocate
    // once associations are written, or the pointer would dangle.
    EXPECT_EQ(association->pSubobjectToAssociate, &subobjects[2]);
    EXPECT_EQ(association->NumExports, 3u);
    const auto* local = static_cast<const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION*>(subobjects[5].pDesc);
    // This association names the hit group alone, leaving out RayGen and Miss.
    ASSERT_EQ(local->NumExports, 1u);
    // Wrapping the pointer in a std::wstring compares the text; two bare pointers would compare
    // addresses.
    EXPECT_EQ(std::wstring(local->pExports[0]), L"Hits");
    const auto* config = static_cast<const D3D12_STATE_OBJECT_CONFIG*>(subobjects[8].pDesc);
    EXPECT_EQ(config->Flags, D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS);
    EXPECT_EQ(static_cast<const D3D12_RAYTRACING_PIPELINE_CONFIG*>(subobjects[9].pDesc)->MaxTraceRecursionDepth, 2u);
}

} // namespace
} // namespace rhi
