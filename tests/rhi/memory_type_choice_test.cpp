/*
 * Runs the memory-type choice and the non-coherent range arithmetic on hand-made property tables.
 * The constants below are laid out once and only read, so the tests share no changing state. The
 * first test checks the single best type for a usage, the second the ranking behind such a choice.
 * The last checks that host-visible memory without coherence is placed and flushed in multiples of
 * the atom size given to the allocator.
 */
#include <gtest/gtest.h>

#include "rhi/vulkan/memory_allocator.h"
#include "rhi/vulkan/memory_type_choice.h"

using namespace rhi;

namespace {

constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CA = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr VkMemoryPropertyFlags PR = VK_MEMORY_PROPERTY_PROTECTED_BIT;

// A type's position in the list becomes its memory type index. That index is also its bit in the
// typeBits masks and the number the tests expect back, so inserting a type in the middle of a list
// shifts every expectation after it.
VkPhysicalDeviceMemoryProperties layout(std::initializer_list<VkMemoryPropertyFlags> types) {
    VkPhysicalDeviceMemoryProperties properties = {};
    properties.memoryHeapCount = 2;
    properties.memoryHeaps[0] = {8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    properties.memoryHeaps[1] = {16ull << 30, 0};
    for (VkMemoryPropertyFlags flags : types) {
        VkMemoryType& type = properties.memoryTypes[properties.memoryTypeCount++];
        type.propertyFlags = flags;
        // The heap follows from the device-local flag alone, so the CPU-writable video memory of
        // the discrete card (type 3) shares heap 0 with type 0.
        type.heapIndex = (flags & DL) ? 0 : 1;
    }
    return properties;
}

// A discrete card: video memory, two kinds of system memory, and a small window of video
// memory that the CPU can write.
const VkPhysicalDeviceMemoryProperties discrete = layout({DL, HV | HC, HV | HC | CA, DL | HV | HC});
// A unified-memory device: every type is device-local and host-visible.
const VkPhysicalDeviceMemoryProperties unified = layout({DL | HV | HC, DL | HV | HC | CA});
// A device whose only host-visible memory is cached and not coherent.
const VkPhysicalDeviceMemoryProperties nonCoherent = layout({DL, HV | CA, PR | DL});
// Only memory that no allocation may use besides device-local.
const VkPhysicalDeviceMemoryProperties deviceOnly = layout({DL});

} // namespace

TEST(MemoryTypeChoice, ChoosesByUsageOnEveryLayout) {
    // Bit i of typeBits allows type i, and an expected value of -1 means that no type qualifies.
    struct Case {
        const char* name;
        const VkPhysicalDeviceMemoryProperties* properties;
        uint32_t typeBits;
        MemoryUsage usage;
        int expected;
    };
    // Masks read against the lists above: 0x9 allows types 0 and 3 of the discrete card, and an
    // upload must be mappable, so 3 is left. 0xFE allows types 1 to 7 of a device that has only
    // type 0, so entries past memoryTypeCount must not be taken although their bits are set.
    const Case cases[] = {
        {"discrete gpu-only", &discrete, 0xF, MemoryUsage::GPU_ONLY, 0},
        {"discrete upload", &discrete, 0xF, MemoryUsage::UPLOAD, 1},
        {"discrete readback", &discrete, 0xF, MemoryUsage::READBACK, 2},
        {"discrete gpu-upload", &discrete, 0xF, MemoryUsage::GPU_UPLOAD, 3},
        {"discrete unknown", &discrete, 0xF, MemoryUsage::UNKNOWN, 0},
        {"discrete gpu-only without video memory", &discrete, 0x6, MemoryUsage::GPU_ONLY, 1},
        {"discrete upload limited to video memory", &discrete, 0x9, MemoryUsage::UPLOAD, 3},
        {"discrete readback without cached memory", &discrete, 0xB, MemoryUsage::READBACK, 1},
        {"unified gpu-only", &unified, 0x3, MemoryUsage::GPU_ONLY, 0},
        {"unified upload", &unified, 0x3, MemoryUsage::UPLOAD, 0},
        {"unified readback", &unified, 0x3, MemoryUsage::READBACK, 1},
        {"unified gpu-upload", &unified, 0x3, MemoryUsage::GPU_UPLOAD, 0},
        {"non-coherent gpu-only", &nonCoherent, 0x7, MemoryUsage::GPU_ONLY, 0},
        {"non-coherent upload", &nonCoherent, 0x7, MemoryUsage::UPLOAD, 1},
        {"non-coherent readback", &nonCoherent, 0x7, MemoryUsage::READBACK, 1},
        {"non-coherent gpu-upload", &nonCoherent, 0x7, MemoryUsage::GPU_UPLOAD, -1},
        {"protected memory is never chosen", &nonCoherent, 0x4, MemoryUsage::GPU_ONLY, -1},
        {"device-only upload", &deviceOnly, 0x1, MemoryUsage::UPLOAD, -1},
        {"no allowed type", &discrete, 0x0, MemoryUsage::UNKNOWN, -1},
        {"type bits beyond the list", &deviceOnly, 0xFE, MemoryUsage::GPU_ONLY, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseMemoryType(*c.properties, c.typeBits, c.usage), c.expected) << c.name;
    }
}

TEST(MemoryTypeChoice, RanksFallbacksAfterTheBest) {
    // Sized for the most types Vulkan can report, so a ranking of all of them fits.
    uint32_t ranked[VK_MAX_MEMORY_TYPES];
    const uint32_t count = rankMemoryTypes(discrete, 0xF, memoryTypeRequestFor(MemoryUsage::UPLOAD), ranked);
    // Fatal on a mismatch, because ranked is not initialised and the checks below read its first
    // three entries.
    ASSERT_EQ(count, 3u);  // the video-memory-only type cannot be mapped
    EXPECT_EQ(ranked[0], 1u);
    // Cached system memory and the host-visible video memory follow, both usable.
    EXPECT_TRUE((ranked[1] == 2u && ranked[2] == 3u) || (ranked[1] == 3u && ranked[2] == 2u));
}

TEST(MemoryTypeChoice, NonCoherentMemoryIsPlacedAndFlushedInWholeAtoms) {
    // With an atom of 256, type 1 (host-visible and cached) gets the larger of the request and the
    // atom: 16 becomes 256, while 1024 already is a multiple and stays.
    MemoryAllocator allocator(nonCoherent, 256);
    EXPECT_EQ(allocator.placementAlignment(1, 16), 256u) << "host-visible, not coherent";
    EXPECT_EQ(allocator.placementAlignment(1, 1024), 1024u);
    EXPECT_EQ(allocator.placementAlignment(0, 16), 16u) << "device-local only";
    MemoryAllocator coherentAllocator(discrete, 256);
    EXPECT_EQ(coherentAllocator.placementAlignment(1, 16), 16u) << "host-coherent";

    // The allocation's offset and the expected offset count from the start of the block; offset
    // and size count from the start of the allocation.
    struct Case {
        VkDeviceSize allocationOffset, allocationSize, offset, size, blockSize;
        VkDeviceSize expectedOffset, expectedSize;
    };
    // Third row traced: bytes 250 to 270 of an allocation at 512 are block bytes 762 to 782;
    // rounding down and up to multiples of 256 gives 512 to 1024, a size of 512. In the fourth row
    // the end is first cut to 512 + 300 = 812, which also rounds up to 1024. In the last row 3840
    // + 256 is the block size itself, and the expected size is VK_WHOLE_SIZE instead of a number.
    const Case cases[] = {
        {512, 300, 0, VK_WHOLE_SIZE, 4096, 512, 512},   // the whole allocation, rounded out to atoms
        {512, 300, 10, 20, 4096, 512, 256},             // a few bytes: their atom
        {512, 300, 250, 20, 4096, 512, 512},            // straddling an atom boundary
        {512, 300, 100, 1000, 4096, 512, 512},          // clipped to the allocation
        {3840, 256, 0, VK_WHOLE_SIZE, 4096, 3840, VK_WHOLE_SIZE},  // reaching the end of the block
    };
    for (const Case& c : cases) {
        // Only offsets and sizes are checked, so a null memory handle is enough.
        const VkMappedMemoryRange range =
            nonCoherentRange(VK_NULL_HANDLE, c.allocationOffset, c.allocationSize, c.offset, c.size, 256, c.blockSize);
        EXPECT_EQ(range.offset, c.expectedOffset);
        EXPECT_EQ(range.size, c.expectedSize);
    }
}
