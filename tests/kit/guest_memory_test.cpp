// The memory rule that generated code and the program share: RDRAM holds 32-bit words in
// host byte order, so a guest byte at X is host byte X ^ 3 and a halfword X ^ 2; cached and
// uncached addresses reach the same RDRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kestrune/guest_code.h"

namespace {

TEST(GuestMemory, WordsAreHostOrderAndSubwordsAreSwizzled) {
    std::vector<uint8_t> ram(0x1000);
    uint8_t* rdram = ram.data();
    kg_sw(rdram, 0x80000100u, 0x11223344u);
    uint32_t host_word;
    std::memcpy(&host_word, rdram + 0x100, 4);
    EXPECT_EQ(host_word, 0x11223344u);
    EXPECT_EQ(kg_lbu(rdram, 0x80000100u), 0x11);
    EXPECT_EQ(kg_lbu(rdram, 0x80000103u), 0x44);
    EXPECT_EQ(ram[0x100 ^ 3], 0x11);
    EXPECT_EQ(kg_lhu(rdram, 0x80000100u), 0x1122);
    EXPECT_EQ(kg_lhu(rdram, 0x80000102u), 0x3344);

    kg_sb(rdram, 0x80000101u, 0xAB);
    kg_sh(rdram, 0x80000102u, 0xCDEF);
    EXPECT_EQ(static_cast<uint32_t>(kg_lw(rdram, 0x80000100u)), 0x11ABCDEFu);
    EXPECT_EQ(kg_lb(rdram, 0x80000101u), static_cast<int8_t>(0xAB));
    EXPECT_EQ(kg_lh(rdram, 0x80000102u), static_cast<int16_t>(0xCDEF));

    kg_sd(rdram, 0x80000200u, 0x0102030405060708ull);
    EXPECT_EQ(static_cast<uint32_t>(kg_lw(rdram, 0x80000200u)), 0x01020304u);
    EXPECT_EQ(static_cast<uint32_t>(kg_lw(rdram, 0x80000204u)), 0x05060708u);
    EXPECT_EQ(kg_ld(rdram, 0x80000200u), 0x0102030405060708ull);
}

TEST(GuestMemory, UncachedAddressesReachTheSameRdram) {
    std::vector<uint8_t> ram(0x1000);
    uint8_t* rdram = ram.data();
    kg_sw(rdram, 0xA0000040u, 0xDEADBEEFu);
    EXPECT_EQ(static_cast<uint32_t>(kg_lw(rdram, 0x80000040u)), 0xDEADBEEFu);
    EXPECT_EQ(kg_offset(0xA0000040u), 0x40u);
    EXPECT_EQ(kg_offset(0x80000040u), 0x40u);
    // Anything else stays far outside the committed RDRAM, where it faults.
    EXPECT_GE(kg_offset(0x00000000u), 0x40000000u);
    EXPECT_GE(kg_offset(0xC0000000u), 0x40000000u);
}

TEST(GuestArithmetic, DivisionByZeroAndOverflowGiveTheConsoleResults) {
    uint64_t lo = 0, hi = 0;
    kg_div(&lo, &hi, 7, 0);
    EXPECT_EQ(lo, ~0ull);
    EXPECT_EQ(hi, 7u);
    kg_div(&lo, &hi, -7, 0);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, static_cast<uint64_t>(-7ll));
    kg_div(&lo, &hi, INT32_MIN, -1);
    EXPECT_EQ(lo, static_cast<uint64_t>(static_cast<int64_t>(INT32_MIN)));
    EXPECT_EQ(hi, 0u);
    kg_divu(&lo, &hi, 0x80000000u, 0);
    EXPECT_EQ(lo, ~0ull);
    EXPECT_EQ(hi, static_cast<uint64_t>(static_cast<int64_t>(INT32_MIN)));
    kg_ddiv(&lo, &hi, INT64_MIN, -1);
    EXPECT_EQ(lo, static_cast<uint64_t>(INT64_MIN));
    EXPECT_EQ(hi, 0u);
}

}  // namespace
