/*
 * Turns a layout description into a root signature in two steps: the description is serialised
 * into a blob, then the device makes the signature from that blob. Failure at any step leaves
 * rootSignature null, which createPipelineLayout turns into a null result.
 */
#include "rhi/d3d12/d3d12_pipeline_layout.h"

#include <string>

#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"

namespace rhi {

D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device* owner, const RenderPipelineLayoutDesc& desc) : device(owner) {
    thread_local RootSignatureBuilder builder;
    if (!builder.build(desc)) {
        return;
    }
    // Copied out because the next build on this thread reuses the builder.
    bindings = builder.bindings();
    ID3DBlob* signature = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT result = D3D12SerializeRootSignature(&builder.description(), D3D_ROOT_SIGNATURE_VERSION_1, &signature,
                                                 &errors);
    if (FAILED(result)) {
        if (errors != nullptr) {
            // The string is built from the blob's size, so the text need not end in a null.
            const std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
            std::fprintf(stderr, "%s\n", text.c_str());
        } else {
            printD3D12Error("D3D12SerializeRootSignature", result);
        }
        releaseCom(errors);
        return;
    }
    // Serialising can succeed and still leave messages, so this blob is released on both paths.
    releaseCom(errors);
    result = device->noteResult(device->d3d->CreateRootSignature(0, signature->GetBufferPointer(),
                                                                 signature->GetBufferSize(),
                                                                 IID_PPV_ARGS(&rootSignature)));
    releaseCom(signature);
    if (FAILED(result)) {
        printD3D12Error("CreateRootSignature", result);
        rootSignature = nullptr;
    }
}

D3D12PipelineLayout::~D3D12PipelineLayout() {
    releaseCom(rootSignature);
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    auto layout = std::make_unique<D3D12PipelineLayout>(this, desc);
    return layout->rootSignature != nullptr ? std::move(layout) : nullptr;
}

} // namespace rhi
