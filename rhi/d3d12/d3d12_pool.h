#pragma once

// Resource memory of the Direct3D 12 backend. A pool keeps heaps of one kind (heap type and the
// resources it may hold) and places resources in them, each heap's ranges kept by
// MemoryBlockMetadata; resources asked to be committed, multisampled textures and resources
// too large for a heap get memory of their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"
#include "rhi/vulkan/memory_block_metadata.h"

namespace rhi {

struct D3D12Device;
struct D3D12PoolBlock;

// Where a placed resource lives; block is null for a committed one.
struct D3D12PlacedMemory {
    D3D12PoolBlock* block = nullptr;
    uint64_t offset = 0;
};

struct D3D12Pool : RenderPool {
    D3D12Device* device;
    RenderPoolDesc desc;
    D3D12_HEAP_PROPERTIES heapProperties = {};
    D3D12_HEAP_FLAGS heapFlags = D3D12_HEAP_FLAG_NONE;
    uint64_t blockSize;

    // A pool of the interface; customUploadHeap takes the UPLOAD heap's custom properties for
    // GPU_UPLOAD, as UMA devices offer CPU-writable video memory that way.
    D3D12Pool(D3D12Device* owner, const RenderPoolDesc& poolDesc, bool customUploadHeap);
    ~D3D12Pool() override;

    // One of the device's own pools, for resources that name none.
    static std::unique_ptr<D3D12Pool> makeDefault(D3D12Device* owner, RenderHeapType type, D3D12_HEAP_FLAGS flags);

    // False when the pool could not make its minimum blocks.
    bool usable() const { return made; }

    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& bufferDesc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& textureDesc) override;

    // Makes a resource placed in one of the pool's heaps, making a heap when none has room.
    HRESULT placeResource(const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES state,
                          const D3D12_CLEAR_VALUE* clearValue, ID3D12Resource** resource, D3D12PlacedMemory& memory);
    // Gives the range back after its resource was released.
    void freeMemory(const D3D12PlacedMemory& memory);

    uint32_t blockCount() const;

private:
    D3D12PoolBlock* addBlock(uint64_t size);

    mutable std::mutex mutex;
    std::vector<std::unique_ptr<D3D12PoolBlock>> blocks;
    bool made = true;
};

// Makes the resource of a buffer or texture: committed when asked, in pool when one is given,
// else in the device's default pool for its kind (or committed where none fits). The failure
// is printed as "CreateResource failed with error code 0x...".
ID3D12Resource* createResourceMemory(D3D12Device* device, D3D12Pool* pool, const D3D12_RESOURCE_DESC& resourceDesc,
                                     RenderHeapType heapType, bool committed, D3D12_RESOURCE_STATES state,
                                     const D3D12_CLEAR_VALUE* clearValue, D3D12Pool*& usedPool,
                                     D3D12PlacedMemory& memory);

} // namespace rhi
