#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "rhi/vulkan/memory_block_metadata.h"

using namespace rhi;

namespace {

struct Live {
    uint64_t offset;
    uint64_t size;
};

// Random allocations and frees; every live range must lie inside the block, keep its
// alignment and overlap no other live range.
void fuzz(bool linear, uint32_t seed) {
    constexpr uint64_t blockSize = 1 << 20;
    MemoryBlockMetadata metadata(blockSize, linear);
    std::mt19937 random(seed);
    std::vector<Live> live;
    uint64_t expectedUsed = 0;
    uint32_t successes = 0;
    for (int step = 0; step < 20000; step++) {
        const bool doFree = !live.empty() && (random() % 100) < (linear ? 45u : 48u);
        if (doFree) {
            // Linear blocks free mostly from the top, sometimes from the middle.
            size_t index = linear && (random() % 4) != 0 ? live.size() - 1 : random() % live.size();
            metadata.free(live[index].offset);
            expectedUsed -= live[index].size;
            live.erase(live.begin() + long(index));
        } else {
            const uint64_t size = 1 + random() % 9000;
            const uint64_t alignment = uint64_t(1) << (random() % 13);
            uint64_t offset = 0;
            if (!metadata.allocate(size, alignment, offset)) {
                continue;
            }
            successes++;
            ASSERT_EQ(offset % alignment, 0u) << "step " << step;
            ASSERT_LE(offset + size, blockSize);
            for (const Live& other : live) {
                ASSERT_TRUE(offset + size <= other.offset || other.offset + other.size <= offset)
                    << "step " << step << ": [" << offset << ", " << offset + size << ") overlaps [" << other.offset
                    << ", " << other.offset + other.size << ")";
            }
            live.push_back({offset, size});
            // Keep linear stacks ordered by offset so that "the top" is the last element.
            if (linear) {
                std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) { return a.offset < b.offset; });
            }
            expectedUsed += size;
        }
        ASSERT_EQ(metadata.usedBytes(), expectedUsed);
        ASSERT_EQ(metadata.allocationCount(), live.size());
    }
    EXPECT_GT(successes, 1000u);
    for (const Live& l : live) {
        metadata.free(l.offset);
    }
    EXPECT_TRUE(metadata.empty());
    uint64_t offset = 1;
    // Once empty, the whole block is one free range again.
    EXPECT_TRUE(metadata.allocate(blockSize, 1, offset));
    EXPECT_EQ(offset, 0u);
}

} // namespace

TEST(MemoryBlockMetadata, GeneralFuzzKeepsRangesApartAndAligned) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        fuzz(false, seed);
    }
}

TEST(MemoryBlockMetadata, LinearFuzzKeepsRangesApartAndAligned) {
    for (uint32_t seed : {4u, 5u, 6u}) {
        fuzz(true, seed);
    }
}

TEST(MemoryBlockMetadata, FreedNeighboursMergeIntoOneRange) {
    MemoryBlockMetadata metadata(300, false);
    uint64_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(metadata.allocate(100, 1, a));
    ASSERT_TRUE(metadata.allocate(100, 1, b));
    ASSERT_TRUE(metadata.allocate(100, 1, c));
    uint64_t d = 0;
    EXPECT_FALSE(metadata.allocate(1, 1, d));
    metadata.free(a);
    metadata.free(c);
    EXPECT_FALSE(metadata.allocate(200, 1, d));
    metadata.free(b);
    EXPECT_TRUE(metadata.allocate(300, 1, d));
    EXPECT_EQ(d, 0u);
}

// Free ranges are taken by size: the smallest one that fits, wherever it lies, and a range
// whose start would misalign the request is passed over for one that fits.
TEST(MemoryBlockMetadata, SmallestFittingRangeIsTaken) {
    MemoryBlockMetadata metadata(1000, false);
    uint64_t offsets[6] = {};
    const uint64_t sizes[6] = {300, 100, 100, 100, 200, 200};
    for (int i = 0; i < 6; i++) {
        ASSERT_TRUE(metadata.allocate(sizes[i], 1, offsets[i]));
    }
    metadata.free(offsets[0]);  // a hole of 300 at 0
    metadata.free(offsets[2]);  // a hole of 100 at 400
    metadata.free(offsets[4]);  // a hole of 200 at 600
    EXPECT_EQ(metadata.freeRangeCount(), 3u);
    uint64_t offset = 0;
    ASSERT_TRUE(metadata.allocate(150, 1, offset));
    EXPECT_EQ(offset, 600u) << "the 200 hole, not the first one that fits";
    ASSERT_TRUE(metadata.allocate(90, 128, offset));
    EXPECT_EQ(offset, 0u) << "the 100 hole at 400 cannot hold 90 bytes at a multiple of 128";
    ASSERT_TRUE(metadata.allocate(100, 1, offset));
    EXPECT_EQ(offset, 400u);
    EXPECT_FALSE(metadata.allocate(250, 1, offset));
}

TEST(MemoryBlockMetadata, LinearBlockReusesOnlyFromTheTop) {
    MemoryBlockMetadata metadata(300, true);
    uint64_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(metadata.allocate(100, 1, a));
    ASSERT_TRUE(metadata.allocate(100, 1, b));
    metadata.free(a);  // a hole below the top is not reused
    ASSERT_TRUE(metadata.allocate(100, 1, c));
    EXPECT_EQ(c, 200u);
    uint64_t d = 0;
    EXPECT_FALSE(metadata.allocate(1, 1, d));
    metadata.free(c);
    ASSERT_TRUE(metadata.allocate(50, 32, d));
    EXPECT_EQ(d, 224u);
    EXPECT_FALSE(metadata.allocate(0, 1, d));
    EXPECT_FALSE(metadata.allocate(301, 1, d));
}
