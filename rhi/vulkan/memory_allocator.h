#pragma once

// Device-memory allocator of the Vulkan backend: chooses a memory type by usage, places small
// resources inside large blocks and large or committed ones in memory of their own, counts
// mappings per block, flushes and invalidates memory that is not host-coherent, keeps pools
// with block limits, and allocates with device addresses when the device uses them.
// Every operation may be called from several threads at once.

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
    MemoryBlockMetadata metadata;
    std::mutex mapMutex;
    uint32_t mapCount = 0;
    uint8_t* mapped = nullptr;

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

struct MemoryBlockList {
    uint32_t memoryType = 0;
    VkDeviceSize blockSize = 0;
    uint32_t minBlockCount = 0;
    uint32_t maxBlockCount = 0;
    bool linear = false;
    std::vector<std::unique_ptr<MemoryBlock>> blocks;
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

    // Mapping is counted per block: the block's memory stays mapped while any of its
    // allocations is mapped. The pointer addresses the allocation's first byte.
    VkResult map(MemoryAllocation* allocation, void** data);
    void unmap(MemoryAllocation* allocation);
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
    VkResult allocateFromList(MemoryBlockList& list, const VkMemoryRequirements& requirements,
                              VkDeviceSize alignment, MemoryAllocation** allocation);
    VkResult allocateDedicated(uint32_t memoryType, const VkMemoryRequirements& requirements,
                               VkBuffer dedicatedBuffer, VkImage dedicatedImage, MemoryAllocation** allocation);
    VkResult allocateWithBuffer(const VkMemoryRequirements& requirements, const MemoryAllocationDesc& desc,
                                MemoryResourceKind kind, VkDeviceSize minAlignment, VkBuffer buffer, VkImage image,
                                MemoryAllocation** allocation);
    VkResult allocateDeviceMemory(uint32_t memoryType, VkDeviceSize size, VkBuffer dedicatedBuffer,
                                  VkImage dedicatedImage, VkDeviceMemory* memory);
    void freeDeviceMemory(MemoryBlock* block);
    VkResult flushOrInvalidate(MemoryAllocation* allocation, VkDeviceSize offset, VkDeviceSize size, bool flush);

    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    bool bufferDeviceAddress = false;
    VkDeviceSize nonCoherentAtomSize = 1;
    VkDeviceSize bufferImageGranularity = 1;
    VkDeviceSize preferredBlockSize = 0;
    VkPhysicalDeviceMemoryProperties properties = {};

    mutable std::mutex mutex;
    MemoryBlockList lists[VK_MAX_MEMORY_TYPES][2];
    std::vector<MemoryPool*> pools;
    std::atomic<uint32_t> deviceMemoryCount{0};
    std::atomic<uint64_t> deviceMemoryBytes{0};
    std::atomic<uint32_t> allocationCount{0};
    std::atomic<uint64_t> allocatedBytes{0};
};

} // namespace rhi
