/*
 * Checks the store of guest memory snapshots and the helpers that check and move guest bytes.
 * Snapshots lie back to back in one growing buffer and are found again by sequence number and
 * address. The guest memory tests use 8 or 16 bytes, so that the end of memory and the swapped
 * byte order can be followed by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ro64/hle/framebuffers/growable_byte_buffer.h"
#include "ro64/hle/framebuffers/guest_memory.h"

namespace {

using RO64::GrowableByteBuffer;

TEST(RAMSnapshots, FindTakesTheLastRecordOfTheAddressNotAfterTheSequence) {
    GrowableByteBuffer snapshots;
    const uint8_t a[] = {1, 2, 3, 4};
    const uint8_t b[] = {5, 6};
    ASSERT_TRUE(snapshots.append(2, 0x100, a, 4));
    ASSERT_TRUE(snapshots.append(2, 0x200, b, 2));
    ASSERT_TRUE(snapshots.append(5, 0x100, b, 2));

    // Offsets are positions in the shared buffer: records of 4, 2 and 2 bytes start at 0, 4 and 6.
    const struct {
        uint32_t sequence, address;
        bool found;
        uint32_t offset;
    } cases[] = {{1, 0x100, false, 0}, {2, 0x100, true, 0}, {4, 0x100, true, 0},
                 {5, 0x100, true, 6},  {9, 0x100, true, 6}, {9, 0x200, true, 4}, {9, 0x300, false, 0}};
    for (const auto& test : cases) {
        const auto record = snapshots.find(test.sequence, test.address);
        ASSERT_EQ(record.has_value(), test.found) << test.sequence << " " << test.address;
        if (test.found) {
            EXPECT_EQ(record->offset, test.offset) << test.sequence << " " << test.address;
        }
    }
    const auto last = snapshots.find(9, 0x100);
    EXPECT_EQ(std::vector<uint8_t>(snapshots.data(*last).begin(), snapshots.data(*last).end()),
              (std::vector<uint8_t>{5, 6}));
}

TEST(RAMSnapshots, StorageGrowsByHalfAgainAndSurvivesClear) {
    GrowableByteBuffer snapshots;
    std::vector<uint8_t> bytes(100, 7);
    snapshots.append(0, 0, bytes.data(), 100);
    // Growth goes by the bytes needed, not the old capacity: 100 gives 150, 140 still fits, and
    // 160 gives 240, where 150 * 1.5 would be 225.
    EXPECT_EQ(snapshots.capacity(), 150u);
    snapshots.append(0, 4, bytes.data(), 40);
    EXPECT_EQ(snapshots.capacity(), 150u);
    snapshots.append(0, 8, bytes.data(), 20);
    EXPECT_EQ(snapshots.capacity(), 240u);
    snapshots.clear();
    EXPECT_EQ(snapshots.usedBytes(), 0u);
    EXPECT_FALSE(snapshots.find(0, 0).has_value());
    EXPECT_EQ(snapshots.capacity(), 240u);
}

TEST(GuestMemory, RangesOutsideMemoryAreRefused) {
    // An empty range may start at the end, 16, but not beyond. In 32 bits 0xFFFFFFFF + 1 would
    // wrap to 0 and pass.
    const struct {
        uint64_t address, length;
        bool valid;
    } cases[] = {{0, 16, true},           {12, 4, true},      {13, 3, true},         {13, 4, false},
                 {16, 0, true},           {17, 0, false},     {0x7FFFFFF0, 4, false}, {0xFFFFFFFF, 1, false},
                 {0x100000000ull, 0, false}};
    for (const auto& test : cases) {
        EXPECT_EQ(RO64::guestRangeValid(16, test.address, test.length), test.valid)
            << test.address << " + " << test.length;
    }
}

TEST(GuestMemory, BytesMoveInN64OrderAtAnyAlignment) {
    // Two words in host order: guest bytes 00 01 02 03 and 04 05 06 07.
    std::vector<uint8_t> rdram = {3, 2, 1, 0, 7, 6, 5, 4};
    uint8_t out[5] = {};
    ASSERT_TRUE(RO64::readN64Bytes(rdram, 0, out, 4));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    // Guest byte i lies at host index i ^ 3, so bytes 2 to 6 come from indices 1, 0, 7, 6 and 5.
    ASSERT_TRUE(RO64::readN64Bytes(rdram, 2, out, 5));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{2, 3, 4, 5, 6}));
    EXPECT_FALSE(RO64::readN64Bytes(rdram, 6, out, 3));

    // A partial word keeps its other bytes.
    const uint8_t two[] = {0xAA, 0xBB};
    ASSERT_TRUE(RO64::writeN64Bytes(rdram, 5, two, 2));
    EXPECT_EQ(rdram, (std::vector<uint8_t>{3, 2, 1, 0, 7, 0xBB, 0xAA, 4}));
    EXPECT_FALSE(RO64::writeN64Bytes(rdram, 7, two, 2));
    EXPECT_EQ(rdram[7], 4);
}

} // namespace
