/*
 * Turns pipeline descriptions into native Direct3D 12 state objects and screens shader bytecode
 * before wrapping it. The constructors do the native work and report failure only by leaving state
 * null, since they have no return value. The device's create functions then test state and return
 * the finished pipeline or null, destroying the failed one on the way out. The root signature
 * comes from the pipeline layout, which must therefore be made before either kind of pipeline.
 */
#include "rhi/d3d12/d3d12_pipeline.h"

#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_pipeline_layout.h"
#include "rhi/d3d12/d3d12_shader.h"
#include "rhi/d3d12/graphics_pipeline_builder.h"
#include "rhi/d3d12/utf_conversion.h"

namespace rhi {

static ID3D12RootSignature* rootSignatureOf(const RenderPipelineLayout* layout) {
    return layout != nullptr ? static_cast<const D3D12PipelineLayout*>(layout)->rootSignature : nullptr;
}

D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device* owner, const RenderComputePipelineDesc& desc)
    : D3D12Pipeline(owner, RenderPipelineType::COMPUTE) {
    // When both are missing the message names the layout, because the same test is repeated to
    // pick the word.
    if (desc.pipelineLayout == nullptr || desc.computeShader == nullptr) {
        printRefused("createComputePipeline", "the description names no %s",
                     desc.pipelineLayout == nullptr ? "layout" : "compute shader");
        return;
    }
    D3D12_COMPUTE_PIPELINE_STATE_DESC stateDesc = {};
    stateDesc.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    stateDesc.CS = static_cast<const D3D12Shader*>(desc.computeShader)->nativeBytecode();
    const HRESULT result =
        device->noteResult(device->d3d->CreateComputePipelineState(&stateDesc, IID_PPV_ARGS(&state)));
    if (FAILED(result)) {
        printD3D12Error("CreateComputePipelineState", result);
        // The device's create function reads this null as failure, and the destructor passes the
        // pointer to releaseCom, so no leftover value may stay here.
        state = nullptr;
    }
}

D3D12ComputePipeline::~D3D12ComputePipeline() {
    releaseCom(state);
}

void D3D12ComputePipeline::setName(const std::string& name) const {
    state->SetName(utf8ToWide(name).c_str());
}

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device* owner, const RenderGraphicsPipelineDesc& desc)
    : D3D12Pipeline(owner, RenderPipelineType::GRAPHICS) {
    if (desc.pipelineLayout == nullptr) {
        printRefused("createGraphicsPipeline", "the description names no layout");
        return;
    }
    // The builder is reused by later calls on the same thread. Its description belongs to it, so
    // the native object has to be created before the next build on this thread.
    thread_local GraphicsPipelineBuilder builder;
    if (!builder.build(desc, rootSignatureOf(desc.pipelineLayout))) {
        return;
    }
    // The slots are copied, so the caller's array need not outlive the constructor.
    inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    // A native state object fixes only the class of primitive; the exact topology is set on the
    // command list, so it has to be remembered beside the state.
    topology = builder.topology();
    const HRESULT result =
        device->noteResult(device->d3d->CreateGraphicsPipelineState(&builder.description(), IID_PPV_ARGS(&state)));
    if (FAILED(result)) {
        printD3D12Error("CreateGraphicsPipelineState", result);
        state = nullptr;
    }
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() {
    releaseCom(state);
}

void D3D12GraphicsPipeline::setName(const std::string& name) const {
    state->SetName(utf8ToWide(name).c_str());
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    if (data == nullptr || size == 0) {
        printRefused("createShader", "no bytecode");
        return nullptr;
    }
    if (format != RenderShaderFormat::DXIL) {
        printRefused("createShader", "the shader is not DXIL (format %u)", unsigned(format));
        return nullptr;
    }
    return std::make_unique<D3D12Shader>(data, size, entryPointName, format);
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    auto pipeline = std::make_unique<D3D12ComputePipeline>(this, desc);
    return pipeline->state != nullptr ? std::move(pipeline) : nullptr;
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<D3D12GraphicsPipeline>(this, desc);
    return pipeline->state != nullptr ? std::move(pipeline) : nullptr;
}

} // namespace rhi
