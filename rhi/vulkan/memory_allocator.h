#pragma once

// Device-memory allocator of the Vulkan backend: chooses a memory type by usage, places small
// resources inside large blocks and large or committed ones in memory of their own, keeps
// host-visible memory mapped, flushes and invalidates memory that is not host-coherent, keeps
// pools with block limits, and allocates with device addresses when the device uses them.
//
// Every operation may be called from several threads at once. Vulkan wants a device memory
// object synchronised while it is mapped, unmapped or freed, and reads it when a resource is
// bound or a range flushed. So host-visible memory is mapped once, when it is allocated and
// before any other thread can see it, and unmapped only when it is freed, which happens when
// nothing is placed in it any more: binding, mapping, flushing and invalidating then never
// meet a write on another thread. Each block list has its own lock, held only while a place
// is chosen or given back, and each memory type has a list for each of up to eight threads,
// so that threads making resources at once do not wait for one another.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rhi/vulkan/memory_block_metadata.h"
#include "rhi/vulkan/memory_type_choice.h"

namespace rhi {

class MemoryAllocator;
struct MemoryBlockList;
struct MemoryPool;

struct MemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t memoryType = 0;
    bool dedicated = false;
    MemoryBlockMetadata metadata;  // guarded by the lock of the block's list
    uint8_t* mapped = nullptr;     // the whole memory, for its lifetime; null when not host-visible

    MemoryBlock(uint64_t size, bool linear) : metadata(size, linear) {}
};

struct MemoryAllocation {
    MemoryBlock* block = nullptr;
    MemoryBlockList* list = nullptr;  // null for dedicated memory
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;

    VkDeviceMemory memory() const { return block != nullptr ? block->memory : VK_NULL_HANDLE; }
};

namespace MemoryAllocationFlag {
enum : uint32_t {
    NONE = 0x0,
    DEDICATED = 0x1,  // memory of its own instead of a place in a block
};
}

struct MemoryAllocationDesc {
    MemoryUsage usage = MemoryUsage::UNKNOWN;
    uint32_t flags = MemoryAllocationFlag::NONE;
    MemoryPool* pool = nullptr;  // when set, the allocation comes from the pool's blocks
};

struct MemoryPoolDesc {
    uint32_t memoryType = 0;
    VkDeviceSize blockSize = 0;  // 0: the allocator's block size for that memory type
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;  // 0: no limit
    bool linear = false;
};

struct MemoryAllocatorStats {
    uint32_t deviceMemoryCount = 0;  // live device memory objects (blocks and dedicated memory)
    uint32_t blockCount = 0;         // blocks of the shared lists and pools
    uint32_t allocationCount = 0;    // live allocations
    VkDeviceSize allocatedBytes = 0; // bytes in live allocations
    VkDeviceSize deviceMemoryBytes = 0;
};

// What a block list holds: buffers and linear images may share blocks, optimal-tiling
// images get blocks of their own, so the buffer-image granularity never applies.
enum class MemoryResourceKind : uint32_t { LINEAR = 0, OPTIMAL = 1 };

// Each list has cache lines of its own, so that threads working on neighbouring lists do not
// pull one line back and forth.
struct alignas(64) MemoryBlockList {
    mutable std::mutex mutex;  // guards the blocks, their metadata and the counts below
    uint32_t memoryType = 0;
    VkDeviceSize blockSize = 0;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool linear = false;
    std::vector<std::unique_ptr<MemoryBlock>> blocks;
    uint32_t allocationCount = 0;
    VkDeviceSize allocatedBytes = 0;
};

struct MemoryPool {
    MemoryBlockList list;
};

// The mapped range that a flush or invalidation of bytes [offset, offset + size) of an allocation
// placed at allocationOffset covers: widened to whole atoms, and to the end of the memory
// (VK_WHOLE_SIZE) when it reaches the block's end. size VK_WHOLE_SIZE means the rest of the
// allocation.
VkMappedMemoryRange nonCoherentRange(VkDeviceMemory memory, VkDeviceSize allocationOffset, VkDeviceSize allocationSize,
                                     VkDeviceSize offset, VkDeviceSize size, VkDeviceSize atomSize,
                                     VkDeviceSize blockSize);

struct MemoryAllocatorDesc {
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    bool bufferDeviceAddress = false;
    VkDeviceSize preferredBlockSize = 0;  // 0: 64 MiB, or an eighth of heaps of 1 GiB or less
};

class MemoryAllocator {
public:
    explicit MemoryAllocator(const MemoryAllocatorDesc& desc);
    // Test form: an allocator over a memory layout of one's own, without a device. Only type
    // choice and the block book-keeping of such an allocator are usable.
    MemoryAllocator(const VkPhysicalDeviceMemoryProperties& properties, VkDeviceSize nonCoherentAtomSize);
    ~MemoryAllocator();

    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    const VkPhysicalDeviceMemoryProperties& memoryProperties() const { return properties; }

    VkResult findMemoryTypeIndex(uint32_t typeBits, MemoryUsage usage, uint32_t* typeIndex) const;

    // Creates the buffer and its memory; minAlignment raises the placement alignment.
    VkResult createBuffer(const VkBufferCreateInfo& info, const MemoryAllocationDesc& desc, VkBuffer* buffer,
                          MemoryAllocation** allocation, VkDeviceSize minAlignment = 0);
    void destroyBuffer(VkBuffer buffer, MemoryAllocation* allocation);
    VkResult createImage(const VkImageCreateInfo& info, const MemoryAllocationDesc& desc, VkImage* image,
                         MemoryAllocation** allocation);
    void destroyImage(VkImage image, MemoryAllocation* allocation);

    VkResult allocate(const VkMemoryRequirements& requirements, const MemoryAllocationDesc& desc,
                      MemoryResourceKind kind, MemoryAllocation** allocation);
    void free(MemoryAllocation* allocation);

    // The allocation's first byte in the block's lasting mapping; VK_ERROR_MEMORY_MAP_FAILED
    // for memory that the CPU cannot reach. Nothing is called on the device.
    VkResult map(MemoryAllocation* allocation, void** data);
    // Make CPU writes visible to the device, or device writes visible to the CPU; nothing to do
    // for host-coherent memory. size VK_WHOLE_SIZE means to the end of the allocation.
    VkResult flush(MemoryAllocation* allocation, VkDeviceSize offset, VkDeviceSize size);
    VkResult invalidate(MemoryAllocation* allocation, VkDeviceSize offset, VkDeviceSize size);
    bool isHostCoherent(const MemoryAllocation* allocation) const;

    VkResult createPool(const MemoryPoolDesc& desc, MemoryPool** pool);
    void destroyPool(MemoryPool* pool);

    MemoryAllocatorStats stats() const;
    VkDeviceSize blockSizeFor(uint32_t memoryType) const;
    // The alignment an allocation of the memory type is placed at: at least the resource's,
    // and whole atoms in host-visible memory that is not coherent.
    VkDeviceSize placementAlignment(uint32_t memoryType, VkDeviceSize alignment) const;

private:
    void setUpLists();
    VkResult allocateFromList(MemoryBlockList& list, const VkMemoryRequirements& requirements,
                              VkDeviceSize alignment, MemoryAllocation** allocation);
    VkResult allocateDedicated(uint32_t memoryType, const VkMemoryRequirements& requirements,
                               VkBuffer dedicatedBuffer, VkImage dedicatedImage, MemoryAllocation** allocation);
    VkResult allocateWithBuffer(const VkMemoryRequirements& requirements, const MemoryAllocationDesc& desc,
                                MemoryResourceKind kind, VkDeviceSize minAlignment, VkBuffer buffer, VkImage image,
                                MemoryAllocation** allocation);
    // Allocates the block's memory and maps it when it is host-visible.
    VkResult allocateDeviceMemory(MemoryBlock& block, VkDeviceSize size, VkBuffer dedicatedBuffer,
                                  VkImage dedicatedImage);
    void freeDeviceMemory(MemoryBlock* block);
    VkResult flushOrInvalidate(MemoryAllocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush);

    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    bool bufferDeviceAddress = false;
    VkDeviceSize nonCoherentAtomSize = 1;
    VkDeviceSize bufferImageGranularity = 1;
    VkDeviceSize preferredBlockSize = 0;
    VkPhysicalDeviceMemoryProperties properties = {};

    // The lists of each memory type and resource kind, one for each of eight threads (more
    // threads share them). A list that was used keeps at least one block, so the first list
    // has blocks of the full size and the others an eighth of it: all of them together hold
    // less than two full blocks when idle. Requests too large for a thread's own blocks go to
    // the first list.
    static constexpr uint32_t ThreadLists = 8;
    static constexpr uint32_t ResourceKinds = 2;
    MemoryBlockList lists[VK_MAX_MEMORY_TYPES * ResourceKinds * ThreadLists];
    mutable std::mutex poolsMutex;  // guards the pool list, not the pools' blocks
    std::vector<MemoryPool*> pools;
    std::atomic<uint32_t> deviceMemoryCount{0};
    std::atomic<uint64_t> deviceMemoryBytes{0};
    std::atomic<uint32_t> dedicatedCount{0};
    std::atomic<uint64_t> dedicatedBytes{0};
};

} // namespace rhi
