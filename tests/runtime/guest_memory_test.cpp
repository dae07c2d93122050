#include <gtest/gtest.h>

#include <csignal>

#include "guestos/src/rdram.h"
#include "platform/guest_memory.h"
#include "tests/support/test_rdram.h"

namespace {

TEST(GuestMemory, CommittedPartIsZeroedAndWritableToItsEnd) {
    platform::GuestMemory memory = platform::reserve_guest_memory();
    ASSERT_NE(memory.base, nullptr) << memory.error;
    EXPECT_TRUE(memory.error.empty());
    uint8_t* last = memory.base + platform::kGuestMemoryCommit - 1;
    EXPECT_EQ(memory.base[0], 0);
    EXPECT_EQ(*last, 0);
    memory.base[0] = 0x5A;
    *last = 0xA5;
    EXPECT_EQ(memory.base[0], 0x5A);
    EXPECT_EQ(*last, 0xA5);
    platform::release_guest_memory(memory.base);
}

TEST(GuestMemoryDeathTest, ReservedButUncommittedPartFaults) {
    EXPECT_DEATH(
        {
            platform::GuestMemory memory = platform::reserve_guest_memory();
            memory.base[platform::kGuestMemoryCommit] = 1;
        },
        "");
}

// The runtime's accessors and the test helpers agree on the byte-order rule, and a
// guest word reads as the big-endian bytes the guest stored one by one.
TEST(GuestMemory, ByteOrderRule) {
    test_support::TestRdram rdram;
    rdram.write_bytes(0x80000400u, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    EXPECT_EQ(guestos::load_u32(rdram.base(), 0x80000400u), 0x12345678u);
    EXPECT_EQ(guestos::load_u16(rdram.base(), 0x80000400u), 0x1234u);
    EXPECT_EQ(guestos::load_u16(rdram.base(), 0x80000402u), 0x5678u);
    EXPECT_EQ(guestos::load_u16(rdram.base(), 0x80000404u), 0x9ABCu);
    EXPECT_EQ(guestos::load_u8(rdram.base(), 0x80000401u), 0x34u);
    // Host offsets: the byte at guest 0x400 sits at host offset 0x403.
    EXPECT_EQ(rdram.base()[0x403], 0x12);
    EXPECT_EQ(rdram.base()[0x400], 0x78);

    guestos::store_u16(rdram.base(), 0x80000802u, 0xBEEF);
    guestos::store_u8(rdram.base(), 0x80000800u, 0xCA);
    guestos::store_u8(rdram.base(), 0x80000801u, 0xFE);
    EXPECT_EQ(rdram.read32(0x80000800u), 0xCAFEBEEFu);
    EXPECT_EQ(rdram.read16(0x80000802u), 0xBEEFu);
    EXPECT_EQ(rdram.read8(0x80000801u), 0xFEu);
    // Uncached addresses reach the same memory.
    EXPECT_EQ(guestos::load_u32(rdram.base(), 0xA0000800u), 0xCAFEBEEFu);
}

} // namespace
