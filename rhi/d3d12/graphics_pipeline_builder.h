#pragma once

// Turns a graphics pipeline description into a Direct3D 12 pipeline state description, and
// the topology that draws with the pipeline set.

#include <cstdint>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

class GraphicsPipelineBuilder {
public:
    // False, with one "createGraphicsPipeline refused" line, for a description Direct3D 12
    // cannot take: a cull mode other than none, front or back, a triangle fan, or more than
    // eight render targets.
    bool build(const RenderGraphicsPipelineDesc& desc, ID3D12RootSignature* rootSignature);

    const D3D12_GRAPHICS_PIPELINE_STATE_DESC& description() const { return stateDesc; }
    D3D_PRIMITIVE_TOPOLOGY topology() const { return drawTopology; }

private:
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputElements;
    D3D12_GRAPHICS_PIPELINE_STATE_DESC stateDesc = {};
    D3D_PRIMITIVE_TOPOLOGY drawTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
};

} // namespace rhi
