#pragma once

// The byte layouts of ray tracing on Direct3D 12: geometry and instance records of the
// acceleration-structure builds, and the shader-binding table's record layout.

#include <cstdint>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

constexpr uint64_t RaytracingSizeAlignment = 256;  // build sizes and instance arrays
constexpr uint32_t ShaderIdentifierSize = 32;
constexpr uint32_t ShaderRecordAlignment = 64;

inline uint64_t alignTo(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// One triangle geometry; an address of 0 means no index buffer.
D3D12_RAYTRACING_GEOMETRY_DESC geometryDesc(const RenderBottomLevelASMesh& mesh, uint64_t indexAddress,
                                            uint64_t vertexAddress);

// One instance of a bottom-level structure at blasAddress; id and contribution keep their low
// 24 bits.
D3D12_RAYTRACING_INSTANCE_DESC instanceDesc(const RenderTopLevelASInstance& instance, uint64_t blasAddress);

// Byte size of the instance array of count instances.
inline uint64_t instanceArraySize(uint32_t count) {
    return alignTo(uint64_t(count) * sizeof(D3D12_RAYTRACING_INSTANCE_DESC), RaytracingSizeAlignment);
}

// Record stride of a table for a local root signature of parameterCount parameters: the
// identifier and one 8-byte argument per parameter.
inline uint32_t shaderRecordStride(uint32_t parameterCount) {
    return uint32_t(alignTo(ShaderIdentifierSize + 8ull * parameterCount, ShaderRecordAlignment));
}

// Offsets, sizes and strides of the four groups in table order, empty groups all 0; returns
// the table's byte size (a multiple of 256).
uint64_t shaderBindingTableLayout(const RenderShaderBindingGroups& groups, uint32_t parameterCount,
                                  RenderShaderBindingGroupsInfo& info);

} // namespace rhi
