/*
 * Reads GPU timestamps back to the CPU. Construction makes the query heap and a readback buffer
 * with a slot for each query; queryResults copies that buffer into results and converts it in
 * place. It must run before getResults can show new values, and both heap and buffer must exist
 * for createQueryPool to return the pool.
 */
#include "rhi/d3d12/d3d12_query_pool.h"

#include <cstring>

#include "rhi/d3d12/d3d12_buffer.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/timestamp_ticks.h"

namespace rhi {

D3D12QueryPool::D3D12QueryPool(D3D12Device* owner, uint32_t queryCount) : device(owner) {
    D3D12_QUERY_HEAP_DESC desc = {};
    desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    desc.Count = queryCount;
    desc.NodeMask = 0;
    const HRESULT result = device->noteResult(device->d3d->CreateQueryHeap(&desc, IID_PPV_ARGS(&heap)));
    if (FAILED(result)) {
        printD3D12Error("CreateQueryHeap", result);
        heap = nullptr;
        return;
    }
    // A timestamp takes 8 bytes, so 10 queries need 80.
    readback = D3D12Buffer::create(device, nullptr, RenderBufferDesc::ReadbackBuffer(uint64_t(queryCount) * 8));
    results.assign(queryCount, 0);
}

D3D12QueryPool::~D3D12QueryPool() {
    readback.reset();
    releaseCom(heap);
}

void D3D12QueryPool::queryResults() {
    const void* data = readback->map(0, nullptr);
    // When mapping fails, results keeps its earlier values.
    if (data == nullptr) {
        return;
    }
    std::memcpy(results.data(), data, results.size() * sizeof(uint64_t));
    // The empty range tells the driver that the CPU changed nothing in the buffer.
    const RenderRange nothingWritten = {0, 0};
    readback->unmap(0, &nothingWritten);
    for (uint64_t& value : results) {
        value = ticksToNanoseconds(value, device->timestampFrequency);
    }
}

std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    if (queryCount == 0) {
        printRefused("createQueryPool", "a pool of 0 queries");
        return nullptr;
    }
    auto pool = std::make_unique<D3D12QueryPool>(this, queryCount);
    return pool->heap != nullptr && pool->readback != nullptr ? std::move(pool) : nullptr;
}

} // namespace rhi
