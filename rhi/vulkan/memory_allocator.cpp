/*
 * Hands out pieces of Vulkan device memory for buffers and images. createBuffer and createImage
 * make the resource, ask for its requirements and go through allocateWithBuffer, which takes a
 * pool or tries the ranked memory types and ends in allocateFromList for a shared block or
 * allocateDedicated for a block of its own. Each block list has a mutex over its blocks and
 * counters, while the device-wide totals are atomic. Host-visible blocks stay mapped as long as
 * they live, so map only computes a pointer. Free every allocation before the allocator is
 * destroyed, since the destructor walks only lists and pools.
 */
#include "rhi/vulkan/memory_allocator.h"

#include <algorithm>
#include <iterator>

namespace rhi {

static constexpr VkDeviceSize LargeHeapBlockSize = 64ull << 20;
static constexpr VkDeviceSize SmallHeapLimit = 1ull << 30;

// Rounds up to a multiple of alignment, which must be a power of two for the mask to work: 100
// with 32 gives 131 & ~31 = 128. An alignment of 0 or 1 returns the value as it is.
static VkDeviceSize alignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment > 1 ? (value + alignment - 1) & ~(alignment - 1) : value;
}

MemoryAllocator::MemoryAllocator(const MemoryAllocatorDesc& desc)
    : physicalDevice(desc.physicalDevice), device(desc.device), bufferDeviceAddress(desc.bufferDeviceAddress),
      preferredBlockSize(desc.preferredBlockSize) {
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
    VkPhysicalDeviceProperties deviceProperties;
    vkGetPhysicalDeviceProperties(physicalDevice, &deviceProperties);
    // Kept at 1 or more because these values serve as divisors and alignments later.
    nonCoherentAtomSize = std::max<VkDeviceSize>(1, deviceProperties.limits.nonCoherentAtomSize);
    bufferImageGranularity = std::max<VkDeviceSize>(1, deviceProperties.limits.bufferImageGranularity);
    setUpLists();
}

// Works from a given memory layout and makes no Vulkan call, so types and block sizes can be
// worked out without a device.
MemoryAllocator::MemoryAllocator(const VkPhysicalDeviceMemoryProperties& layout, VkDeviceSize atomSize)
    : nonCoherentAtomSize(std::max<VkDeviceSize>(1, atomSize)), properties(layout) {
    setUpLists();
}

// Lays the flat array out by memory type, then resource kind, then thread list. allocateWithBuffer
// computes its index by the same order, so the two must change together.
void MemoryAllocator::setUpLists() {
    for (uint32_t i = 0; i < std::size(lists); i++) {
        const uint32_t type = i / (ResourceKinds * ThreadLists);
        const bool firstOfType = i % ThreadLists == 0;
        lists[i].memoryType = type;
        if (type < properties.memoryTypeCount) {
            // The first list of each group gets full-size blocks and the others a share, so that
            // many threads do not each claim a full block. If ThreadLists were 4, a 64 MiB type
            // would have one list of 64 MiB blocks and three of 16 MiB.
            lists[i].blockSize = firstOfType ? blockSizeFor(type) : alignUp(blockSizeFor(type) / ThreadLists, 32);
        }
    }
}

// The list of a memory type that a thread uses: threads are dealt out in turn as they first
// allocate.
static uint32_t threadListIndex(uint32_t listCount) {
    static std::atomic<uint32_t> nextThread{0};
    // Drawn once per thread and then kept, so a thread returns to the same list each time. The
    // counter is shared by all allocators, and threads beyond listCount share lists, which is why
    // each list still needs its mutex.
    thread_local const uint32_t thread = nextThread++;
    return thread % listCount;
}

MemoryAllocator::~MemoryAllocator() {
    for (MemoryBlockList& list : lists) {
        for (auto& block : list.blocks) {
            freeDeviceMemory(block.get());
        }
        list.blocks.clear();
    }
    // Pools that were not destroyed by their owner are still registered here and are released with
    // the allocator, so their pointers are invalid afterwards.
    for (MemoryPool* pool : pools) {
        for (auto& block : pool->list.blocks) {
            freeDeviceMemory(block.get());
        }
        delete pool;
    }
    pools.clear();
}

// A preferred size from the creator wins over any computed one. The type is checked before it is
// used as an index, and an unknown type gets the large-heap size.
VkDeviceSize MemoryAllocator::blockSizeFor(uint32_t memoryType) const {
    if (preferredBlockSize != 0) {
        return preferredBlockSize;
    }
    if (memoryType >= properties.memoryTypeCount) {
        return LargeHeapBlockSize;
    }
    const VkDeviceSize heapSize = properties.memoryHeaps[properties.memoryTypes[memoryType].heapIndex].size;
    // Heaps up to 1 GiB use an eighth of their size so that one block does not take most of the
    // heap: 256 MiB gives blocks of 32 MiB. Larger heaps use 64 MiB. The lower bound of 1 keeps a
    // heap under 8 bytes from giving a zero block size.
    return heapSize <= SmallHeapLimit ? alignUp(std::max<VkDeviceSize>(heapSize / 8, 1), 32) : LargeHeapBlockSize;
}

VkDeviceSize MemoryAllocator::placementAlignment(uint32_t memoryType, VkDeviceSize alignment) const {
    alignment = std::max<VkDeviceSize>(alignment, 1);
    const VkMemoryPropertyFlags flags = properties.memoryTypes[memoryType].propertyFlags;
    // Flushes of non-coherent memory work in whole atoms: keep each allocation on atoms of
    // its own so that a flush never touches a neighbour's bytes.
    if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0 && (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
        // For example, a request aligned to 16 with an atom size of 64 is placed at multiples of
        // 64. Coherent memory needs no flush and keeps the 16.
        alignment = std::max(alignment, nonCoherentAtomSize);
    }
    return alignment;
}

// chooseMemoryType reports no match with a negative number. In that case typeIndex is not written,
// so read it only after VK_SUCCESS.
VkResult MemoryAllocator::findMemoryTypeIndex(uint32_t typeBits, MemoryUsage usage, uint32_t* typeIndex) const {
    const int chosen = chooseMemoryType(properties, typeBits, usage);
    if (chosen < 0) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    *typeIndex = uint32_t(chosen);
    return VK_SUCCESS;
}

VkResult MemoryAllocator::allocateDeviceMemory(MemoryBlock& block, VkDeviceSize size, VkBuffer dedicatedBuffer,
                                               VkImage dedicatedImage) {
    // Without a device no block can be made, so requests that need a new one end here with an
    // error.
    if (device == VK_NULL_HANDLE) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VkMemoryAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = size;
    info.memoryTypeIndex = block.memoryType;
    VkMemoryAllocateFlagsInfo flagsInfo = {};
    flagsInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
    VkMemoryDedicatedAllocateInfo dedicatedInfo = {};
    dedicatedInfo.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
    // Points at the pNext slot to be filled next, so either struct can be left out. With both, the
    // chain runs info, flagsInfo, dedicatedInfo; without device addresses, dedicatedInfo hangs
    // directly on info.
    const void** next = &info.pNext;
    // Vulkan needs this flag on memory bound to a buffer whose address is queried. A shared block
    // is allocated before its later buffers are known, so the flag is set on every allocation.
    if (bufferDeviceAddress) {
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        *next = &flagsInfo;
        next = &flagsInfo.pNext;
    }
    // Vulkan lets at most one of the two handles be set, and createBuffer and createImage each
    // pass just their own. Shared blocks pass neither and skip the struct.
    if (dedicatedBuffer != VK_NULL_HANDLE || dedicatedImage != VK_NULL_HANDLE) {
        dedicatedInfo.buffer = dedicatedBuffer;
        dedicatedInfo.image = dedicatedImage;
        *next = &dedicatedInfo;
    }
    const VkResult result = vkAllocateMemory(device, &info, nullptr, &block.memory);
    if (result != VK_SUCCESS) {
        // The null handle makes freeDeviceMemory skip this block, so totals that were never raised
        // are not lowered.
        block.memory = VK_NULL_HANDLE;
        return result;
    }
    // Mapped now, while no other thread knows the block. A mapping that fails leaves memory
    // the device can still use; map() reports it to whoever asks for the bytes.
    if ((properties.memoryTypes[block.memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
        void* mapped = nullptr;
        if (vkMapMemory(device, block.memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
            block.mapped = static_cast<uint8_t*>(mapped);
        }
    }
    deviceMemoryCount++;
    deviceMemoryBytes += size;
    return VK_SUCCESS;
}

// Gives back what allocateDeviceMemory took and does nothing for a block without memory. It lowers
// the byte total by the metadata size, so a block must be constructed with the same size that is
// passed to allocateDeviceMemory.
void MemoryAllocator::freeDeviceMemory(MemoryBlock* block) {
    if (block->memory == VK_NULL_HANDLE) {
        return;
    }
    if (block->mapped != nullptr) {
        vkUnmapMemory(device, block->memory);
        block->mapped = nullptr;
    }
    vkFreeMemory(device, block->memory, nullptr);
    block->memory = VK_NULL_HANDLE;
    deviceMemoryCount--;
    deviceMemoryBytes -= block->metadata.size();
}

// Takes the first block with room, in list order, and adds a new block only when none has any. On
// success the caller owns the returned record and must give it back through free.
VkResult MemoryAllocator::allocateFromList(MemoryBlockList& list, const VkMemoryRequirements& requirements,
                                           VkDeviceSize alignment, MemoryAllocation** allocation) {
    if (requirements.size == 0) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    if (requirements.size > list.blockSize) {
        // A request larger than a block could not be placed even in an empty one. Reporting it as
        // out of memory lets allocateWithBuffer go on to its next memory type.
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    auto placed = std::make_unique<MemoryAllocation>();  // made before the lock is taken
    // Held across the creation of a new block as well, so threads that find the list full at the
    // same time do not each add one.
    std::lock_guard<std::mutex> lock(list.mutex);
    VkDeviceSize offset = 0;
    MemoryBlock* chosen = nullptr;
    for (auto& block : list.blocks) {
        if (block->metadata.allocate(requirements.size, alignment, offset)) {
            chosen = block.get();
            break;
        }
    }
    if (chosen == nullptr) {
        // A maximum of 0 means no limit.
        if (list.maxBlockCount != 0 && list.blocks.size() >= list.maxBlockCount) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
        auto block = std::make_unique<MemoryBlock>(list.blockSize, list.linear);
        block->memoryType = list.memoryType;
        const VkResult result = allocateDeviceMemory(*block, list.blockSize, VK_NULL_HANDLE, VK_NULL_HANDLE);
        if (result != VK_SUCCESS) {
            return result;
        }
        // The new block has blockSize bytes and the request was checked against that size above,
        // so the result is not read; the call is needed for the offset and to mark the range as
        // used.
        block->metadata.allocate(requirements.size, alignment, offset);
        chosen = block.get();
        // Moving the unique_ptr does not move the block itself, so chosen stays valid, also when
        // the container grows later.
        list.blocks.push_back(std::move(block));
    }
    placed->block = chosen;
    // free uses this pointer to find the mutex and counters, so the list must stay at the same
    // address while allocations from it exist.
    placed->list = &list;
    placed->offset = offset;
    placed->size = requirements.size;
    placed->memoryType = list.memoryType;
    list.allocationCount++;
    list.allocatedBytes += requirements.size;
    *allocation = placed.release();
    return VK_SUCCESS;
}

// Gives the request a block of exactly its size, outside any list. Passing the buffer or image
// lets the driver tie the memory to that one resource.
VkResult MemoryAllocator::allocateDedicated(uint32_t memoryType, const VkMemoryRequirements& requirements,
                                            VkBuffer dedicatedBuffer, VkImage dedicatedImage,
                                            MemoryAllocation** allocation) {
    if (requirements.size == 0) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto block = std::make_unique<MemoryBlock>(requirements.size, false);
    block->memoryType = memoryType;
    block->dedicated = true;
    const VkResult result = allocateDeviceMemory(*block, requirements.size, dedicatedBuffer, dedicatedImage);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkDeviceSize offset = 0;
    // Marks the block as fully used. Offset 0 satisfies any alignment, so asking for 1 is enough.
    block->metadata.allocate(requirements.size, 1, offset);
    auto* created = new MemoryAllocation();
    created->block = block.release();
    // A null list is how free recognises a dedicated allocation, which also owns its block.
    created->list = nullptr;
    created->offset = 0;
    created->size = requirements.size;
    created->memoryType = memoryType;
    dedicatedCount++;
    dedicatedBytes += requirements.size;
    *allocation = created;
    return VK_SUCCESS;
}

VkResult MemoryAllocator::allocateWithBuffer(const VkMemoryRequirements& requirements,
                                             const MemoryAllocationDesc& desc, MemoryResourceKind kind,
                                             VkDeviceSize minAlignment, VkBuffer buffer, VkImage image,
                                             MemoryAllocation** allocation) {
    *allocation = nullptr;
    if (desc.pool != nullptr) {
        MemoryBlockList& list = desc.pool->list;
        // Bit n of memoryTypeBits stands for memory type n: a pool of type 3 needs bit 0x8. A pool
        // has one fixed type, so there is no other to fall back on.
        if ((requirements.memoryTypeBits & (1u << list.memoryType)) == 0) {
            return VK_ERROR_FEATURE_NOT_PRESENT;
        }
        // A pool mixes buffers and images in its blocks: keep them a granularity apart.
        const VkDeviceSize alignment = std::max(
            placementAlignment(list.memoryType, std::max(requirements.alignment, minAlignment)), bufferImageGranularity);
        VkMemoryRequirements padded = requirements;
        // The size is rounded as well as the offset, so the next resource starts in a granule of
        // its own. With an alignment of 256, a granularity of 1024 and 1000 bytes, the request
        // takes 1024 bytes at a multiple of 1024. The padded size is also what the allocation
        // reports.
        padded.size = alignUp(requirements.size, alignment);
        return allocateFromList(list, padded, alignment, allocation);
    }
    uint32_t ranked[VK_MAX_MEMORY_TYPES];
    const uint32_t count =
        rankMemoryTypes(properties, requirements.memoryTypeBits, memoryTypeRequestFor(desc.usage), ranked);
    if (count == 0) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    VkResult result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t type = ranked[i];
        // Linear and optimal resources have separate lists and so never share a block, which is
        // why bufferImageGranularity plays no part here as it does for pools.
        MemoryBlockList* typeLists = &lists[(type * ResourceKinds + uint32_t(kind)) * ThreadLists];
        MemoryBlockList& own = typeLists[threadListIndex(ThreadLists)];
        // Requests over half of the thread's own block size move to the group's first list, and
        // those over half of that list's size get dedicated memory. With blocks of 16 and 64 MiB,
        // 4 MiB stays in the thread's list, 10 MiB goes to the first list and 40 MiB is dedicated.
        MemoryBlockList& list = requirements.size > own.blockSize / 2 ? typeLists[0] : own;
        if ((desc.flags & MemoryAllocationFlag::DEDICATED) != 0 || requirements.size > list.blockSize / 2) {
            result = allocateDedicated(type, requirements, buffer, image, allocation);
        } else {
            result = allocateFromList(list, requirements,
                                      placementAlignment(type, std::max(requirements.alignment, minAlignment)),
                                      allocation);
        }
        // Only running out of memory is worth a try with the next type; any other error would be
        // hidden by going on. If all types are exhausted, the caller gets the last type's error.
        if (result == VK_SUCCESS || (result != VK_ERROR_OUT_OF_DEVICE_MEMORY && result != VK_ERROR_OUT_OF_HOST_MEMORY)) {
            return result;
        }
    }
    return result;
}

// For memory that the caller binds itself: with no resource handle at hand, even a dedicated block
// is allocated without naming an owner.
VkResult MemoryAllocator::allocate(const VkMemoryRequirements& requirements, const MemoryAllocationDesc& desc,
                                   MemoryResourceKind kind, MemoryAllocation** allocation) {
    return allocateWithBuffer(requirements, desc, kind, 0, VK_NULL_HANDLE, VK_NULL_HANDLE, allocation);
}

void MemoryAllocator::free(MemoryAllocation* allocation) {
    if (allocation == nullptr) {
        return;
    }
    if (allocation->list == nullptr) {
        // No list and therefore no lock is involved: the block belongs to this allocation alone
        // and goes with it, its device memory first.
        dedicatedCount--;
        dedicatedBytes -= allocation->size;
        freeDeviceMemory(allocation->block);
        delete allocation->block;
        delete allocation;
        return;
    }
    MemoryBlockList& list = *allocation->list;
    MemoryBlock* block = allocation->block;
    // Copied out because the record is deleted before the lock is taken, which keeps that work
    // outside the locked part.
    const VkDeviceSize offset = allocation->offset;
    const VkDeviceSize size = allocation->size;
    delete allocation;
    std::lock_guard<std::mutex> lock(list.mutex);
    list.allocationCount--;
    list.allocatedBytes -= size;
    block->metadata.free(offset);
    // Stops when the block still holds something or when the list is at its minimum, so a pool
    // keeps the blocks it was created with.
    if (!block->metadata.empty() || list.blocks.size() <= list.minBlockCount) {
        return;
    }
    // Keep one empty block for the next allocation; free any further one.
    const size_t emptyBlocks = size_t(std::count_if(list.blocks.begin(), list.blocks.end(),
                                                    [](const auto& b) { return b->metadata.empty(); }));
    // The block just emptied is counted too. If one other block is already empty the count is 2
    // and this one goes; if it is the only one it stays, which avoids a new device allocation each
    // time a single resource comes and goes.
    if (emptyBlocks > 1) {
        auto it = std::find_if(list.blocks.begin(), list.blocks.end(), [&](const auto& b) { return b.get() == block; });
        // Must come before the erase, which destroys the block whose handle and size are read
        // here.
        freeDeviceMemory(block);
        list.blocks.erase(it);
    }
}

// The buffer is created first because Vulkan reports memory requirements only for an existing one.
// minAlignment can raise the reported alignment, so 16 with a minimum of 256 is placed at
// multiples of 256. On failure both outputs are null.
VkResult MemoryAllocator::createBuffer(const VkBufferCreateInfo& info, const MemoryAllocationDesc& desc,
                                       VkBuffer* buffer, MemoryAllocation** allocation, VkDeviceSize minAlignment) {
    *buffer = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateBuffer(device, &info, nullptr, buffer);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, *buffer, &requirements);
    result = allocateWithBuffer(requirements, desc, MemoryResourceKind::LINEAR, minAlignment, *buffer,
                                VK_NULL_HANDLE, allocation);
    if (result == VK_SUCCESS) {
        result = vkBindBufferMemory(device, *buffer, (*allocation)->memory(), (*allocation)->offset);
    }
    // Serves a failed allocation and a failed bind alike: after the former, *allocation is still
    // null, which free accepts.
    if (result != VK_SUCCESS) {
        free(*allocation);
        *allocation = nullptr;
        vkDestroyBuffer(device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
    }
    return result;
}

// Either argument may be null. The resource goes before its memory, since the range can be given
// to another thread as soon as free returns it. The GPU must have finished with the buffer.
void MemoryAllocator::destroyBuffer(VkBuffer buffer, MemoryAllocation* allocation) {
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, buffer, nullptr);
    }
    free(allocation);
}

VkResult MemoryAllocator::createImage(const VkImageCreateInfo& info, const MemoryAllocationDesc& desc,
                                      VkImage* image, MemoryAllocation** allocation) {
    *image = VK_NULL_HANDLE;
    *allocation = nullptr;
    VkResult result = vkCreateImage(device, &info, nullptr, image);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, *image, &requirements);
    // Linear images go into the same lists as buffers, because the granularity rule concerns only
    // linear next to non-linear resources.
    const MemoryResourceKind kind =
        info.tiling == VK_IMAGE_TILING_LINEAR ? MemoryResourceKind::LINEAR : MemoryResourceKind::OPTIMAL;
    result = allocateWithBuffer(requirements, desc, kind, 0, VK_NULL_HANDLE, *image, allocation);
    if (result == VK_SUCCESS) {
        result = vkBindImageMemory(device, *image, (*allocation)->memory(), (*allocation)->offset);
    }
    if (result != VK_SUCCESS) {
        free(*allocation);
        *allocation = nullptr;
        vkDestroyImage(device, *image, nullptr);
        *image = VK_NULL_HANDLE;
    }
    return result;
}

void MemoryAllocator::destroyImage(VkImage image, MemoryAllocation* allocation) {
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(device, image, nullptr);
    }
    free(allocation);
}

// Returns a pointer into the block's lasting mapping, so there is no matching unmap call and the
// pointer holds until the allocation is freed. It fails for memory that is not host visible and
// for a block whose mapping failed.
VkResult MemoryAllocator::map(MemoryAllocation* allocation, void** data) {
    *data = nullptr;
    if (allocation == nullptr || allocation->block->mapped == nullptr) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    *data = allocation->block->mapped + allocation->offset;
    return VK_SUCCESS;
}

bool MemoryAllocator::isHostCoherent(const MemoryAllocation* allocation) const {
    return (properties.memoryTypes[allocation->memoryType].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}

// Widens a range inside an allocation to whole atoms of the block, as Vulkan demands. With the
// allocation at 256, offset 10, size 20 and atom 64, bytes 266 to 286 become offset 256 and size
// 64.
VkMappedMemoryRange nonCoherentRange(VkDeviceMemory memory, VkDeviceSize allocationOffset, VkDeviceSize allocationSize,
                                     VkDeviceSize offset, VkDeviceSize size, VkDeviceSize atomSize,
                                     VkDeviceSize blockSize) {
    atomSize = std::max<VkDeviceSize>(atomSize, 1);
    if (size == VK_WHOLE_SIZE || offset + size > allocationSize) {
        // Cuts the range at the end of the allocation, and to nothing when offset lies beyond it.
        size = allocationSize > offset ? allocationSize - offset : 0;
    }
    const VkDeviceSize begin = (allocationOffset + offset) / atomSize * atomSize;
    const VkDeviceSize end = alignUp(allocationOffset + offset + size, atomSize);
    VkMappedMemoryRange range = {};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = memory;
    range.offset = begin;
    // Rounding up can pass the end of a block whose size is not a multiple of the atom: 1000 bytes
    // with atom 64 gives an end of 1024. VK_WHOLE_SIZE stops at the real end instead.
    range.size = end >= blockSize ? VK_WHOLE_SIZE : end - begin;
    return range;
}

VkResult MemoryAllocator::flushOrInvalidate(MemoryAllocation* allocation, VkDeviceSize offset, VkDeviceSize size,
                                            bool flush) {
    // Coherent memory needs neither operation, so callers can flush and invalidate without asking
    // which kind they got. The null test must stay first because isHostCoherent reads the record.
    if (allocation == nullptr || isHostCoherent(allocation) || offset >= allocation->size) {
        return VK_SUCCESS;
    }
    const VkMappedMemoryRange range =
        nonCoherentRange(allocation->memory(), allocation->offset, allocation->size, offset, size,
                         nonCoherentAtomSize, allocation->block->metadata.size());
    return flush ? vkFlushMappedMemoryRanges(device, 1, &range) : vkInvalidateMappedMemoryRanges(device, 1, &range);
}

VkResult MemoryAllocator::flush(MemoryAllocation* allocation, VkDeviceSize offset, VkDeviceSize size) {
    return flushOrInvalidate(allocation, offset, size, true);
}

VkResult MemoryAllocator::invalidate(MemoryAllocation* allocation, VkDeviceSize offset, VkDeviceSize size) {
    return flushOrInvalidate(allocation, offset, size, false);
}

VkResult MemoryAllocator::createPool(const MemoryPoolDesc& desc, MemoryPool** pool) {
    *pool = nullptr;
    // A maximum of 0 means no limit, so the minimum is compared only when a maximum is given.
    if (desc.memoryType >= properties.memoryTypeCount ||
        (desc.maxBlockCount != 0 && desc.minBlockCount > desc.maxBlockCount)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto created = std::make_unique<MemoryPool>();
    created->list.memoryType = desc.memoryType;
    created->list.blockSize = desc.blockSize != 0 ? desc.blockSize : blockSizeFor(desc.memoryType);
    created->list.minBlockCount = desc.minBlockCount;
    created->list.maxBlockCount = desc.maxBlockCount;
    created->list.linear = desc.linear;
    // The minimum number of blocks is allocated up front, so a pool that cannot have them fails
    // here and not at a later allocation.
    for (uint32_t i = 0; i < desc.minBlockCount; i++) {
        auto block = std::make_unique<MemoryBlock>(created->list.blockSize, desc.linear);
        block->memoryType = desc.memoryType;
        const VkResult result =
            allocateDeviceMemory(*block, created->list.blockSize, VK_NULL_HANDLE, VK_NULL_HANDLE);
        if (result != VK_SUCCESS) {
            // Device memory of the blocks made so far is handed back explicitly before the pool
            // object goes; the failed block itself has none.
            for (auto& made : created->list.blocks) {
                freeDeviceMemory(made.get());
            }
            return result;
        }
        created->list.blocks.push_back(std::move(block));
    }
    // Locked only to register the finished pool, so slow device allocations do not hold up other
    // threads.
    std::lock_guard<std::mutex> lock(poolsMutex);
    pools.push_back(created.get());
    *pool = created.release();
    return VK_SUCCESS;
}

void MemoryAllocator::destroyPool(MemoryPool* pool) {
    if (pool == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(poolsMutex);
        // Taken off the list under the lock before anything is freed, so stats cannot visit a pool
        // that is being torn down. Allocations from the pool must be freed earlier, as free would
        // use its list.
        pools.erase(std::remove(pools.begin(), pools.end(), pool), pools.end());
    }
    for (auto& block : pool->list.blocks) {
        freeDeviceMemory(block.get());
    }
    delete pool;
}

// Locks one list after another, so with other threads at work the sums are not a snapshot of one
// moment. Dedicated blocks count in the device memory and allocation totals but not in blockCount.
MemoryAllocatorStats MemoryAllocator::stats() const {
    MemoryAllocatorStats result;
    result.deviceMemoryCount = deviceMemoryCount.load();
    result.deviceMemoryBytes = deviceMemoryBytes.load();
    result.allocationCount = dedicatedCount.load();
    result.allocatedBytes = dedicatedBytes.load();
    auto count = [&](const MemoryBlockList& list) {
        std::lock_guard<std::mutex> lock(list.mutex);
        result.blockCount += uint32_t(list.blocks.size());
        result.allocationCount += list.allocationCount;
        result.allocatedBytes += list.allocatedBytes;
    };
    for (const MemoryBlockList& list : lists) {
        count(list);
    }
    // Held over the whole loop, because destroyPool needs this mutex before it can delete a pool.
    std::lock_guard<std::mutex> lock(poolsMutex);
    for (const MemoryPool* pool : pools) {
        count(pool->list);
    }
    return result;
}

} // namespace rhi
