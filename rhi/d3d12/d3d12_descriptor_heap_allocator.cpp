/*
 * Creates one descriptor heap and records its start handles and the step between descriptors, from
 * which the class computes the handle of an index.
 */
#include "rhi/d3d12/d3d12_descriptor_heap_allocator.h"

#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"

namespace rhi {

D3D12DescriptorHeapAllocator::D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t heapSize,
                                                           D3D12_DESCRIPTOR_HEAP_TYPE type)
    : runs(heapSize) {
    // Direct3D allows the shader-visible flag for these two types only; render target and depth
    // stencil heaps have no GPU handles to ask for.
    const bool shaderVisible =
        type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = type;
    desc.NumDescriptors = heapSize;
    desc.Flags = shaderVisible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    desc.NodeMask = 0;
    const HRESULT result = device->d3d->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap));
    if (FAILED(result)) {
        printD3D12Error("CreateDescriptorHeap", result);
        heap = nullptr;
        return;
    }
    heap->GetCPUDescriptorHandleForHeapStart(&cpuStart);
    if (shaderVisible) {
        heap->GetGPUDescriptorHandleForHeapStart(&gpuStart);
    }
    // The step depends on the device and the heap type, so it has to be queried.
    increment = device->d3d->GetDescriptorHandleIncrementSize(type);
}

D3D12DescriptorHeapAllocator::~D3D12DescriptorHeapAllocator() {
    releaseCom(heap);
}

} // namespace rhi
