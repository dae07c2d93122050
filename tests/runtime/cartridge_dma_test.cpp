// Cartridge DMA from a ROM image of known words into guest memory, read back through
// the guest byte order, with the PI completion message and the range checks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "guestos/src/external_messages.h"
#include "guestos/src/message_queues.h"
#include "guestos/src/scheduler.h"
#include "runtime/src/dma_bounds.h"
#include "runtime/src/guest_interface.h"
#include "runtime/src/pi_dma.h"
#include "runtime/src/rom_image.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

namespace {

// Guest addresses for the queue, its message array, the receive slot and the I/O message, kept
// well away from the DMA targets near 0x80000400 to 0x80003000.
constexpr uint32_t kQueue = 0x80040000u;
constexpr uint32_t kQueueArray = 0x80040100u;
constexpr uint32_t kReceived = 0x80040200u;
constexpr uint32_t kIoMessage = 0x80040300u;
constexpr size_t kRomSize = 0x4000;

// Big-endian cartridge words 0xC0DE0000 + word index: byte i of the image is known.
std::vector<uint8_t> pattern_rom() {
    std::vector<uint8_t> rom(kRomSize);
    for (size_t word = 0; word < kRomSize / 4; ++word) {
        // 0x4000 bytes make 0x1000 words, so the index never carries into the upper half. ROM
        // offset 0x1000 is word 0x400 and holds 0xC0DE0400.
        const uint32_t value = 0xC0DE0000u + static_cast<uint32_t>(word);
        rom[4 * word + 0] = static_cast<uint8_t>(value >> 24);
        rom[4 * word + 1] = static_cast<uint8_t>(value >> 16);
        rom[4 * word + 2] = static_cast<uint8_t>(value >> 8);
        rom[4 * word + 3] = static_cast<uint8_t>(value);
    }
    return rom;
}

struct CartridgeDma : testing::Test {
    test_support::TestRdram rdram;
    std::vector<uint8_t> rom = pattern_rom();

    void SetUp() override {
        guestos::mark_game_thread();
        // A copy goes to the runtime; the fixture keeps its own to compare against.
        runtime::set_rom_contents(std::vector<uint8_t>(rom));
        guestos::create_mesg_queue(rdram.base(), kQueue, kQueueArray, 8);
    }

    // osPiStartDma as the game calls it: r4 I/O message, r5 priority, r6 direction,
    // r7 cartridge offset, then RDRAM address, length and queue on the stack.
    uint64_t start_dma(uint32_t cart_offset, uint32_t rdram_address, uint32_t length) {
        recomp_context ctx = test_support::fresh_context();
        // A marker value: a completion that took its word from this record would deliver it
        // instead of 0.
        rdram.write32(kIoMessage, 0xDEADBEEFu);
        return test_support::call_shim(osPiStartDma_recomp, rdram, ctx,
                                       {kIoMessage, 0, 0, cart_offset, rdram_address, length, kQueue})
            .r2;
    }

    std::vector<uint32_t> delivered() {
        // Completions arrive as external messages and have to be moved into the guest queue first.
        // The receive below does not block, and its first non-zero result means the queue is
        // empty.
        guestos::drain_external_messages(rdram.base());
        std::vector<uint32_t> out;
        while (guestos::recv_mesg(rdram.base(), kQueue, kReceived, 0) == 0) {
            out.push_back(rdram.read32(kReceived));
        }
        return out;
    }
};

TEST_F(CartridgeDma, ReadsTheRomPatternBackThroughGuestByteOrder) {
    EXPECT_EQ(start_dma(0x1000, 0x80000400u, 0x100), 0u);
    for (uint32_t i = 0; i < 0x100; ++i) {
        ASSERT_EQ(rdram.read8(0x80000400u + i), rom[0x1000 + i]) << i;
    }
    // A host read of the word gives the big-endian cartridge word.
    EXPECT_EQ(rdram.read32(0x80000400u), 0xC0DE0400u);
    // The last word copied: ROM offset 0x10FC divided by 4 is index 0x43F.
    EXPECT_EQ(rdram.read32(0x800004FCu), 0xC0DE043Fu);
    EXPECT_EQ(rdram.read32(0x80000500u), 0u) << "nothing past the length";
    // The completion message word is 0, whatever I/O message record the game passed.
    EXPECT_EQ(delivered(), std::vector<uint32_t>{0});
}

TEST_F(CartridgeDma, DmaAndBootCopyLeaveTheSameBytes) {
    start_dma(0x1000, 0x80000400u, 4);
    const std::vector<uint8_t> by_dma = rdram.read_bytes(0x80000400u, 4);
    // The raw host bytes at offsets 0x403..0x400 hold the cartridge bytes in order.
    EXPECT_EQ(rdram.base()[0x403], rom[0x1000]);
    EXPECT_EQ(rdram.base()[0x400], rom[0x1003]);
    // The boot copy takes the full cartridge address 0x10001000, where the DMA above was given the
    // bare offset 0x1000.
    runtime::copy_rom_to_rdram(rdram.base(), 0x80000800u, 0x10001000u, 4);
    EXPECT_EQ(rdram.read_bytes(0x80000800u, 4), by_dma);
}

TEST_F(CartridgeDma, UnalignedEndsTouchOnlyTheirBytes) {
    rdram.write32(0x80001000u, 0x11111111u);
    rdram.write32(0x80001004u, 0x22222222u);
    rdram.write32(0x80001008u, 0x33333333u);
    // Source and target are misaligned by different amounts, 3 and 1. The six bytes land at
    // 0x80001001 to 0x80001006, so the first byte of the first word and the last byte of the
    // second must survive.
    start_dma(0x2003, 0x80001001u, 6);
    EXPECT_EQ(rdram.read_bytes(0x80001000u, 12),
              (std::vector<uint8_t>{0x11, rom[0x2003], rom[0x2004], rom[0x2005], rom[0x2006], rom[0x2007],
                                    rom[0x2008], 0x22, 0x33, 0x33, 0x33, 0x33}));
}

TEST_F(CartridgeDma, CartridgeOffsetsLandInTheRomWindow) {
    // 0xB0001000 and 0x00001000 both name ROM offset 0x1000.
    start_dma(0xB0001000u, 0x80002000u, 4);
    // The bare offset has to reach the same place as 0xB0001000, the uncached view of bus address
    // 0x10001000.
    start_dma(0x00001000u, 0x80002004u, 4);
    EXPECT_EQ(rdram.read32(0x80002000u), 0xC0DE0400u);
    EXPECT_EQ(rdram.read32(0x80002004u), 0xC0DE0400u);
    EXPECT_EQ(delivered(), (std::vector<uint32_t>{0, 0}));
}

TEST_F(CartridgeDma, LastRomByteIsReachableAndGetRomShowsTheImage) {
    // Offset 0x3FFF with length 1 ends exactly at the image size, the largest range that is
    // accepted.
    start_dma(kRomSize - 1, 0x80003000u, 1);
    EXPECT_EQ(rdram.read8(0x80003000u), rom.back());
    const auto image = runtime::get_rom();
    ASSERT_EQ(image.size(), kRomSize);
    EXPECT_EQ(image[0x1000], 0xC0);
}

TEST_F(CartridgeDma, WriteDirectionIsARuntimeError) {
    try {
        // Calls the DMA routine directly, since start_dma always passes direction 0. The last
        // argument, 1, is the write direction.
        runtime::do_dma(rdram.base(), kQueue, 0x80000400u, 0x10001000u, 4, 1);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ROM DMA write unimplemented");
    }
    // The error comes before any completion is posted, so the game is not told of a transfer that
    // did not happen.
    EXPECT_TRUE(delivered().empty());
}

TEST(DmaBounds, GuestMemoryRangeTable) {
    // Guest memory spans 0x20000000 bytes, and a range may end exactly at its end: 0x9FFFFFC0 plus
    // 64 fits, 0x9FFFFFC4 plus 64 is four bytes too long. 0xA0000000 is accepted because it is the
    // uncached view of the start of memory.
    const struct {
        uint32_t address;
        uint64_t length;
        bool ok;
    } cases[] = {
        {0x80000000u, 0x20000000u, true},  {0x80000001u, 0x20000000u, false}, {0x9FFFFFFFu, 1, true},
        {0x9FFFFFFFu, 2, false},           {0xA0000000u, 4, true},            {0x00000000u, 0, true},
        {0x80000000u, 0xFFFFFFFFu, false}, {0x9FFFFFC0u, 64, true},           {0x9FFFFFC4u, 64, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runtime::rdram_range_ok(c.address, c.length), c.ok) << std::hex << c.address << " + " << c.length;
    }
}

using CartridgeDmaDeath = CartridgeDma;

TEST_F(CartridgeDmaDeath, PastTheRomEndIsAFailLine) {
    // Four of the eight bytes lie inside the image. The expected text goes through literal()
    // because EXPECT_DEATH matches a regular expression and the parentheses would form a group.
    EXPECT_DEATH(start_dma(kRomSize - 4, 0x80000400u, 8),
                 test_support::literal("FAIL: PI DMA of 0x8 bytes from cartridge address 0x10003FFC reaches outside "
                                       "the ROM image (0x4000 bytes)\n"));
}

TEST_F(CartridgeDmaDeath, HugeLengthIsAFailLine) {
    // In 32 bits, 0x1000 + 0xFFFFFFFF wraps to 0xFFF, which would look like a range inside the
    // image. The check has to hold without that wrap.
    EXPECT_DEATH(start_dma(0x1000, 0x80000400u, 0xFFFFFFFFu), "FAIL: PI DMA of 0xFFFFFFFF bytes");
}

TEST_F(CartridgeDmaDeath, PastGuestMemoryIsAFailLine) {
    // The ROM side is in range, so only the guest side can fail: 0x9FFFFFF8 plus 16 ends 8 bytes
    // past guest memory.
    EXPECT_DEATH(start_dma(0x1000, 0x9FFFFFF8u, 16),
                 test_support::literal(
                     "FAIL: PI DMA of 0x10 bytes at guest address 0x9FFFFFF8 reaches past guest memory\n"));
}

TEST_F(CartridgeDmaDeath, BootCopyBeyondASmallImageIsAFailLine) {
    // The boot copy takes 1 MiB from offset 0x1000: far more than this image holds.
    EXPECT_DEATH(runtime::copy_rom_to_rdram(rdram.base(), 0x80000400u, 0x10001000u, 0x100000),
                 test_support::literal("FAIL: ROM copy of 0x100000 bytes from cartridge address 0x10001000 reaches "
                                       "outside the ROM image (0x4000 bytes)\n"));
}

// Does without the fixture, whose SetUp installs an image, and needs a process in which none has
// been set. With an image of 0 bytes even one byte at offset 0 is out of range.
TEST(CartridgeDmaNoRom, AnyReadBeforeTheRomIsSetFails) {
    test_support::TestRdram rdram;
    EXPECT_DEATH(runtime::do_dma(rdram.base(), 0, 0x80000400u, 0x10000000u, 1, 0),
                 "FAIL: PI DMA of 0x1 bytes from cartridge address 0x10000000 reaches outside the ROM image "
                 "\\(0x0 bytes\\)");
}

} // namespace
