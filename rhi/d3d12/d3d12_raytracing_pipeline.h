#pragma once

// A ray-tracing pipeline of the Direct3D 12 backend: a state object with its programs' shader
// identifiers, found by program name.

#include <string>
#include <unordered_map>
#include <vector>

#include "rhi/d3d12/d3d12_pipeline.h"

namespace rhi {

struct D3D12RaytracingPipeline : D3D12Pipeline {
    ID3D12StateObject* stateObject = nullptr;
    ID3D12StateObjectProperties* properties = nullptr;
    std::vector<const void*> shaderIdentifiers;
    std::unordered_map<std::string, uint32_t> programIndices;
    const RenderPipelineLayout* pipelineLayout = nullptr;

    // stateObject stays null, with a line, when the device cannot make it.
    D3D12RaytracingPipeline(D3D12Device* owner, const RenderRaytracingPipelineDesc& desc,
                            const RenderPipeline* previousPipeline);
    ~D3D12RaytracingPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

} // namespace rhi
