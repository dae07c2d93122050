#pragma once

// The state-object description of a ray-tracing pipeline: its libraries and hit groups, the
// shader and pipeline configurations, and the root signatures with the exports they apply to.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

class RaytracingStateObjectBuilder {
public:
    // The hit groups' local root signature is localSignature; the placeholders are the
    // device's empty global and local signatures, the latter for every other export.
    void build(const RenderRaytracingPipelineDesc& desc, ID3D12RootSignature* localSignature,
               ID3D12RootSignature* globalPlaceholder, ID3D12RootSignature* localPlaceholder);

    const D3D12_STATE_OBJECT_DESC& description() const { return stateDesc; }
    const std::vector<D3D12_STATE_SUBOBJECT>& subobjects() const { return subobjectList; }
    // The programs in the order their identifiers are read: exports that no hit group
    // imports, and the hit groups.
    const std::vector<std::string>& programNames() const { return programs; }

private:
    const wchar_t* keep(const char* name);

    std::deque<std::wstring> names;  // deque: the pointers stay valid while it grows
    std::vector<D3D12_EXPORT_DESC> exports;
    std::vector<D3D12_DXIL_LIBRARY_DESC> libraries;
    std::vector<D3D12_HIT_GROUP_DESC> hitGroups;
    std::vector<const wchar_t*> programExports;
    std::vector<const wchar_t*> hitGroupExports;
    D3D12_RAYTRACING_SHADER_CONFIG shaderConfig = {};
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION shaderConfigAssociation = {};
    D3D12_LOCAL_ROOT_SIGNATURE localRootSignature = {};
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION localRootAssociation = {};
    D3D12_GLOBAL_ROOT_SIGNATURE globalPlaceholderSignature = {};
    D3D12_LOCAL_ROOT_SIGNATURE localPlaceholderSignature = {};
    D3D12_STATE_OBJECT_CONFIG stateObjectConfig = {};
    D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig = {};
    std::vector<D3D12_STATE_SUBOBJECT> subobjectList;
    D3D12_STATE_OBJECT_DESC stateDesc = {};
    std::vector<std::string> programs;
};

} // namespace rhi
