/*
 * Keeps native pipeline state behind the common pipeline interface. The shared base carries a type
 * tag, by which code holding a base pointer can tell the pipeline kinds apart. The compute and
 * graphics structs each own one state object, null until creation succeeds and released by the
 * destructor.
 */
#pragma once

// Compute and graphics pipelines of the Direct3D 12 backend, and what they share with the
// ray-tracing pipeline.

#include <string>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Device;

struct D3D12Pipeline : RenderPipeline {
    // Borrowed, not owned; the destructors here leave it alone.
    D3D12Device* device;
    RenderPipelineType type;

    D3D12Pipeline(D3D12Device* owner, RenderPipelineType pipelineType) : device(owner), type(pipelineType) {}
};

struct D3D12ComputePipeline : D3D12Pipeline {
    ID3D12PipelineState* state = nullptr;

    D3D12ComputePipeline(D3D12Device* owner, const RenderComputePipelineDesc& desc);
    ~D3D12ComputePipeline() override;
    void setName(const std::string& name) const override;
    // Programs are looked up by name only in ray-tracing pipelines, so this gives a default value.
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
};

struct D3D12GraphicsPipeline : D3D12Pipeline {
    ID3D12PipelineState* state = nullptr;
    std::vector<RenderInputSlot> inputSlots;
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    uint32_t stencilReference = 0;

    D3D12GraphicsPipeline(D3D12Device* owner, const RenderGraphicsPipelineDesc& desc);
    ~D3D12GraphicsPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
};

} // namespace rhi
