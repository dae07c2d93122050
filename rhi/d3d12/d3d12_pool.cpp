/*
 * Hands out memory for buffers and textures, either as ranges inside shared heaps or as committed
 * resources with memory of their own. createResourceMemory picks the route; placeResource reserves
 * a range in a block, adding a block when none has room, and then creates the resource there.
 * freeMemory returns the range and may drop the emptied heap. The pool's mutex guards the block
 * list and the range records in the blocks, but it is not held while a placed resource is created.
 */
#include "rhi/d3d12/d3d12_pool.h"

#include <algorithm>

#include "rhi/d3d12/d3d12_buffer.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_texture.h"
#include "rhi/d3d12/resource_desc.h"

namespace rhi {

// One heap together with the record of its used ranges. The block owns the heap, so removing it
// from the pool's list releases the heap too.
struct D3D12PoolBlock {
    ID3D12Heap* heap = nullptr;
    MemoryBlockMetadata metadata;

    D3D12PoolBlock(uint64_t size, bool linear) : metadata(size, linear) {}
    ~D3D12PoolBlock() { releaseCom(heap); }
};

static constexpr uint64_t DefaultBlockSize = 64ull * 1024 * 1024;
// The alignment multisampled textures need, 4 MiB. It is also the unit to which oversized heaps
// are rounded.
static constexpr uint64_t HeapAlignment = D3D12_DEFAULT_MSAA_RESOURCE_PLACEMENT_ALIGNMENT;

static D3D12_HEAP_PROPERTIES heapPropertiesOf(D3D12_HEAP_TYPE type) {
    D3D12_HEAP_PROPERTIES properties = {};
    properties.Type = type;
    properties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    properties.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
    return properties;
}

D3D12Pool::D3D12Pool(D3D12Device* owner, const RenderPoolDesc& poolDesc, bool customUploadHeap)
    : device(owner), desc(poolDesc), blockSize(DefaultBlockSize) {
    heapProperties = heapPropertiesOf(toD3D12HeapType(desc.heapType));
    if (desc.heapType == RenderHeapType::GPU_UPLOAD && customUploadHeap) {
        device->d3d->GetCustomHeapProperties(&heapProperties, 0, D3D12_HEAP_TYPE_UPLOAD);
    }
    if (desc.allowOnlyBuffers) {
        // Denying both classes of texture leaves a heap that can hold buffers only.
        heapFlags = D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES | D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES;
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (uint32_t i = 0; i < desc.minBlockCount; i++) {
        if (addBlock(blockSize) == nullptr) {
            // Blocks made before the failure stay in the list and go when the pool is destroyed.
            made = false;
            return;
        }
    }
}

std::unique_ptr<D3D12Pool> D3D12Pool::makeDefault(D3D12Device* owner, RenderHeapType type, D3D12_HEAP_FLAGS flags) {
    RenderPoolDesc poolDesc;
    poolDesc.heapType = type;
    auto pool = std::make_unique<D3D12Pool>(owner, poolDesc, false);
    // The device's own heaps are not cleared when made: every resource placed in them is
    // written before it is read.
    pool->heapFlags = flags | D3D12_HEAP_FLAG_CREATE_NOT_ZEROED;
    return pool;
}

D3D12Pool::~D3D12Pool() = default;

// The caller must hold the mutex, as the block list is read and changed here. A maxBlockCount of 0
// means no limit. The returned pointer survives later growth of the list, because the list stores
// owning pointers and not the blocks themselves.
D3D12PoolBlock* D3D12Pool::addBlock(uint64_t size) {
    if (desc.maxBlockCount > 0 && blocks.size() >= desc.maxBlockCount) {
        return nullptr;
    }
    D3D12_HEAP_DESC heapDesc = {};
    heapDesc.SizeInBytes = size;
    heapDesc.Properties = heapProperties;
    heapDesc.Alignment = HeapAlignment;
    heapDesc.Flags = heapFlags;
    auto block = std::make_unique<D3D12PoolBlock>(size, desc.useLinearAlgorithm);
    const HRESULT result = device->noteResult(device->d3d->CreateHeap(&heapDesc, IID_PPV_ARGS(&block->heap)));
    if (FAILED(result)) {
        printD3D12Error("CreatePool", result);
        block->heap = nullptr;
        return nullptr;
    }
    blocks.push_back(std::move(block));
    return blocks.back().get();
}

HRESULT D3D12Pool::placeResource(const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES state,
                                 const D3D12_CLEAR_VALUE* clearValue, ID3D12Resource** resource,
                                 D3D12PlacedMemory& memory) {
    D3D12_RESOURCE_ALLOCATION_INFO info = {};
    device->d3d->GetResourceAllocationInfo(&info, 0, 1, &resourceDesc);
    // Direct3D 12 reports a description it cannot allocate by this size, so it must be caught
    // before the value reaches the range arithmetic.
    if (info.SizeInBytes == UINT64_MAX) {
        return E_INVALIDARG;
    }
    D3D12PoolBlock* chosen = nullptr;
    uint64_t offset = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first block with room wins, in the order the blocks were made.
        for (const auto& block : blocks) {
            if (block->metadata.allocate(info.SizeInBytes, info.Alignment, offset)) {
                chosen = block.get();
                break;
            }
        }
        if (chosen == nullptr) {
            // A resource larger than a normal block gets a heap of its own size, rounded up to the
            // alignment: 70 MiB becomes 72 MiB, while 10 MiB still makes a full 64 MiB block.
            const uint64_t size = info.SizeInBytes > blockSize
                                      ? (info.SizeInBytes + HeapAlignment - 1) / HeapAlignment * HeapAlignment
                                      : blockSize;
            chosen = addBlock(size);
            if (chosen == nullptr || !chosen->metadata.allocate(info.SizeInBytes, info.Alignment, offset)) {
                return E_OUTOFMEMORY;
            }
        }
    }
    // The lock is released by now, but the reserved range keeps the block from being empty, so
    // freeMemory on another thread will not drop this heap in the meantime.
    const HRESULT result = device->noteResult(device->d3d->CreatePlacedResource(
        chosen->heap, offset, &resourceDesc, state, clearValue, IID_PPV_ARGS(resource)));
    memory = {chosen, offset};
    if (FAILED(result)) {
        // freeMemory takes the mutex itself, so it has to be called outside the locked scope
        // above. Clearing memory afterwards keeps the caller from giving the same range back
        // twice.
        freeMemory(memory);
        memory = {};
    }
    return result;
}

void D3D12Pool::freeMemory(const D3D12PlacedMemory& memory) {
    // A committed resource has no block, so there is no range to return.
    if (memory.block == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    memory.block->metadata.free(memory.offset);
    // An empty heap past the pool's minimum goes back to the system, except the last one,
    // which the next resource would make again.
    if (memory.block->metadata.empty() && blocks.size() > std::max<size_t>(desc.minBlockCount, 1)) {
        // With a minBlockCount of 0 the floor is 1: a lone empty block stays, while an empty one
        // beside another is erased, which releases its heap.
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->get() == memory.block) {
                blocks.erase(it);
                break;
            }
        }
    }
}

uint32_t D3D12Pool::blockCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return uint32_t(blocks.size());
}

std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& bufferDesc) {
    return D3D12Buffer::create(device, this, bufferDesc);
}

std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& textureDesc) {
    return D3D12Texture::create(device, this, textureDesc);
}

static D3D12Pool* defaultPoolFor(D3D12Device* device, const D3D12_RESOURCE_DESC& resourceDesc,
                                 RenderHeapType heapType) {
    if (resourceDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
        switch (heapType) {
        case RenderHeapType::UPLOAD: return device->defaultPool(DefaultPoolKind::UPLOAD_BUFFERS);
        case RenderHeapType::READBACK: return device->defaultPool(DefaultPoolKind::READBACK_BUFFERS);
        case RenderHeapType::GPU_UPLOAD: return nullptr;
        default: return device->defaultPool(DefaultPoolKind::DEFAULT_BUFFERS);
        }
    }
    // Targets and other textures use separate pools because hardware of the lowest resource heap
    // tier cannot mix them in one heap.
    const bool target = (resourceDesc.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET |
                                               D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL)) != 0;
    return device->defaultPool(target ? DefaultPoolKind::TARGET_TEXTURES : DefaultPoolKind::OTHER_TEXTURES);
}

ID3D12Resource* createResourceMemory(D3D12Device* device, D3D12Pool* pool, const D3D12_RESOURCE_DESC& resourceDesc,
                                     RenderHeapType heapType, bool committed, D3D12_RESOURCE_STATES state,
                                     const D3D12_CLEAR_VALUE* clearValue, D3D12Pool*& usedPool,
                                     D3D12PlacedMemory& memory) {
    ID3D12Resource* resource = nullptr;
    HRESULT result;
    usedPool = nullptr;
    memory = {};
    // Default pools serve only callers that named no pool; a given pool is used even when
    // committed is set. For a buffer, Width is its size in bytes, so 32 MiB may still share a heap
    // and one byte more may not.
    if (pool == nullptr && !committed && resourceDesc.SampleDesc.Count <= 1 &&
        resourceDesc.Width <= DefaultBlockSize / 2) {
        pool = defaultPoolFor(device, resourceDesc, heapType);
    }
    if (pool != nullptr) {
        result = pool->placeResource(resourceDesc, state, clearValue, &resource, memory);
        usedPool = pool;
    } else {
        // Memory of its own: asked for, a multisampled texture, one too large to share a
        // heap, or a heap type that has no pool.
        const D3D12_HEAP_PROPERTIES properties = heapPropertiesOf(toD3D12HeapType(heapType));
        result = device->noteResult(device->d3d->CreateCommittedResource(
            &properties, D3D12_HEAP_FLAG_NONE, &resourceDesc, state, clearValue, IID_PPV_ARGS(&resource)));
    }
    if (FAILED(result)) {
        printD3D12Error("CreateResource", result);
        return nullptr;
    }
    return resource;
}

} // namespace rhi
