#pragma once

// A pipeline layout of the Direct3D 12 backend: its root signature and the parameter indices
// that command lists bind push constants, sets and root descriptors by.

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/d3d12/root_signature_builder.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Device;

struct D3D12PipelineLayout : RenderPipelineLayout {
    ID3D12RootSignature* rootSignature = nullptr;
    D3D12Device* device;
    RootSignatureBindings bindings;

    // rootSignature stays null, with a line, when the description does not serialise or the
    // device refuses it.
    D3D12PipelineLayout(D3D12Device* owner, const RenderPipelineLayoutDesc& desc);
    ~D3D12PipelineLayout() override;
};

} // namespace rhi
