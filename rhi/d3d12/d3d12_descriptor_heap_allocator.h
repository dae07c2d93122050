#pragma once

// One of the device's four descriptor heaps, handed out in contiguous runs.

#include <cstdint>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/d3d12/descriptor_run_allocator.h"

namespace rhi {

struct D3D12Device;

class D3D12DescriptorHeapAllocator {
public:
    static constexpr uint32_t Invalid = DescriptorRunAllocator::Invalid;

    // CBV/SRV/UAV and sampler heaps are shader-visible; heap stays null (with a line) when it
    // cannot be made.
    D3D12DescriptorHeapAllocator(D3D12Device* device, uint32_t heapSize, D3D12_DESCRIPTOR_HEAP_TYPE type);
    ~D3D12DescriptorHeapAllocator();

    uint32_t allocate(uint32_t count) { return runs.allocate(count); }
    void free(uint32_t offset) { runs.free(offset); }

    // No range check and no lock: the index is one that allocate gave.
    D3D12_CPU_DESCRIPTOR_HANDLE getCPUHandleAt(uint32_t index) const {
        return {cpuStart.ptr + SIZE_T(index) * increment};
    }
    D3D12_GPU_DESCRIPTOR_HANDLE getGPUHandleAt(uint32_t index) const {
        return {gpuStart.ptr + UINT64(index) * increment};
    }

    ID3D12DescriptorHeap* heap = nullptr;

private:
    DescriptorRunAllocator runs;
    D3D12_CPU_DESCRIPTOR_HANDLE cpuStart = {};
    D3D12_GPU_DESCRIPTOR_HANDLE gpuStart = {};
    uint32_t increment = 0;
};

} // namespace rhi
