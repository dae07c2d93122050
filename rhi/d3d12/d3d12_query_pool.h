#pragma once

// A pool of GPU timestamps of the Direct3D 12 backend, resolved into a readback buffer as they
// are written and read back in nanoseconds.

#include <cstdint>
#include <memory>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Buffer;
struct D3D12Device;

struct D3D12QueryPool : RenderQueryPool {
    D3D12Device* device;
    ID3D12QueryHeap* heap = nullptr;
    std::vector<uint64_t> results;
    std::unique_ptr<D3D12Buffer> readback;

    // heap or readback stays null, with a line, when it cannot be made.
    D3D12QueryPool(D3D12Device* owner, uint32_t queryCount);
    ~D3D12QueryPool() override;

    void queryResults() override;
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return uint32_t(results.size()); }
};

} // namespace rhi
