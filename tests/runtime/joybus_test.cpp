// The joybus command walk over a PIF RAM block, the pak data CRC, and the SI DMA that
// moves blocks between guest memory and the PIF RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "guestos/src/events.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/message_queues.h"
#include "guestos/src/scheduler.h"
#include "runtime/src/controller_pak.h"
#include "runtime/src/guest_interface.h"
#include "runtime/src/joybus.h"
#include "runtime/src/pak_crc.h"
#include "runtime/src/si_dma.h"
#include "tests/support/death_text.h"
#include "tests/support/fake_callbacks.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

namespace {

using Block = std::array<uint8_t, runtime::kPifRamSize>;

// A block that starts with `prefix`; the rest is 0xFF padding (the control byte too).
Block block_of(const std::vector<uint8_t>& prefix, size_t at = 0) {
    // The prefix must fit: at plus its length may not exceed the block size. A six-byte prefix at
    // 57 fills bytes 57 to 62 and leaves the control byte, 63, at 0xFF.
    Block b;
    b.fill(0xFF);
    std::copy(prefix.begin(), prefix.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// Controllers on the ports whose bits are set (bit 0 = port 1).
void connect(unsigned mask) {
    test_support::register_fake_callbacks();
    for (int i = 0; i < 4; ++i) {
        // A port whose bit is clear reports 0, which the walk takes as no controller. Mask 0xD is
        // 1101 in binary, so only port 2 is empty.
        test_support::fake_pads()[static_cast<size_t>(i)].device_info = (mask >> i) & 1u ? 0x100000001ull : 0;
    }
}

std::array<uint8_t, 32> filled(uint8_t value) {
    std::array<uint8_t, 32> a;
    a.fill(value);
    return a;
}

TEST(PakDataCrc, ExamplesAndSingleBits) {
    EXPECT_EQ(runtime::pak_data_crc(filled(0x00)), 0x00);
    EXPECT_EQ(runtime::pak_data_crc(filled(0x80)), 0xB8);
    EXPECT_EQ(runtime::pak_data_crc(filled(0xFF)), 0x0A);
    // The last data bit alone, shifted through the eight flushing zero bits, leaves the
    // polynomial; the bit before it one further reduction step (0x85 << 1 ^ 0x85).
    std::array<uint8_t, 32> one{};
    // The 31 bytes before it are zero and leave the CRC at zero, so the result depends on this
    // byte alone.
    one[31] = 0x01;
    EXPECT_EQ(runtime::pak_data_crc(one), 0x85);
    // 0x85 << 1 is 0x10A; the bit shifted out of the byte calls for the reduction, and 0x0A ^ 0x85
    // is 0x8F.
    one[31] = 0x02;
    EXPECT_EQ(runtime::pak_data_crc(one), 0x8F);
}

// One row of the command table. Both byte lists go through block_of at the same offset, and whole
// blocks are compared, so a stray write into the padding or the control byte fails the row too.
struct WalkCase {
    const char* name;
    unsigned connected;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after; // the same length as before; the rest stays padding
    size_t at = 0;
};

// A command is a transmit length, a reply length, the transmit bytes and room for the reply.
// Errors come back in the top bits of the reply length: 0x80 for an absent controller, a channel
// past the fourth or a command that is not handled, 0x40 for a pak command with wrong lengths. So
// 0x03 turns into 0x83, and a pak read that asks for 0x20 bytes into 0x60. The room for the reply
// keeps its old bytes in every error row.
TEST(JoybusWalk, CommandTable) {
    // The last three rows test the end of the block. Six bytes at 57 end on byte 62 and run; at 58
    // the last reply byte would fall on the control byte, so the walk stops before it writes
    // anything. Two lengths of 0x3F ask for 126 bytes, more than the block holds.
    const WalkCase cases[] = {
        {"status on port 1", 0x1, {0x01, 0x03, 0x00, 0xAA, 0xAA, 0xAA, 0xFE}, {0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0xFE}},
        {"reset answers as status", 0x1, {0x01, 0x03, 0xFF, 0, 0, 0, 0xFE}, {0x01, 0x03, 0xFF, 0x05, 0x00, 0x01, 0xFE}},
        {"status with 2 reply bytes writes nothing, no error", 0x1, {0x01, 0x02, 0x00, 0xAA, 0xBB, 0xFE},
         {0x01, 0x02, 0x00, 0xAA, 0xBB, 0xFE}},
        {"absent controller", 0xD, {0x00, 0x01, 0x03, 0x00, 0xAA, 0xAA, 0xAA, 0xFE},
         {0x00, 0x01, 0x83, 0x00, 0xAA, 0xAA, 0xAA, 0xFE}},
        {"fifth port", 0xF, {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xAA, 0xAA, 0xAA, 0xFE},
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x83, 0x00, 0xAA, 0xAA, 0xAA, 0xFE}},
        {"controller state read is unknown here", 0x1, {0x01, 0x04, 0x01, 1, 2, 3, 4, 0xFE},
         {0x01, 0x84, 0x01, 1, 2, 3, 4, 0xFE}},
        {"unknown command byte", 0x1, {0x01, 0x01, 0x7E, 0xAA, 0xFE}, {0x01, 0x81, 0x7E, 0xAA, 0xFE}},
        {"no transmit byte", 0x1, {0x00 | 0x40, 0x03, 0xAA, 0xAA, 0xAA, 0xFE}, {0x40, 0x83, 0xAA, 0xAA, 0xAA, 0xFE}},
        {"padding does not advance the channel", 0x1, {0xFF, 0xFF, 0x01, 0x03, 0x00, 0, 0, 0, 0xFE},
         {0xFF, 0xFF, 0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0xFE}},
        {"a zero byte skips a channel", 0x2, {0x00, 0x01, 0x03, 0x00, 0, 0, 0, 0xFE},
         {0x00, 0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0xFE}},
        {"two commands on consecutive channels", 0x1,
         {0x01, 0x03, 0x00, 0, 0, 0, 0x01, 0x03, 0x00, 0, 0, 0, 0xFE},
         {0x01, 0x03, 0x00, 0x05, 0x00, 0x01, 0x01, 0x83, 0x00, 0, 0, 0, 0xFE}},
        {"0xFE ends the walk", 0x1, {0xFE, 0x01, 0x03, 0x00, 0, 0, 0}, {0xFE, 0x01, 0x03, 0x00, 0, 0, 0}},
        {"pak read with 2 transmit bytes", 0x1, {0x02, 0x21, 0x02, 0x00, 0xFE}, {0x02, 0x61, 0x02, 0x00, 0xFE}},
        {"pak read with 32 reply bytes", 0x1, {0x03, 0x20, 0x02, 0x00, 0x00, 0xFE}, {0x03, 0x60, 0x02, 0x00, 0x00, 0xFE}},
        {"pak write without reply byte", 0x1, {0x03, 0x00, 0x03, 0x00, 0x00, 0xFE}, {0x03, 0x40, 0x03, 0x00, 0x00, 0xFE}},
        {"pak command on an absent port", 0x0, {0x03, 0x21, 0x02, 0x80, 0x00, 0xFE}, {0x03, 0xA1, 0x02, 0x80, 0x00, 0xFE}},
        {"command ending on byte 62 runs", 0x1, {0x01, 0x03, 0x00, 0, 0, 0}, {0x01, 0x03, 0x00, 0x05, 0x00, 0x01}, 57},
        {"command reaching byte 63 ends the walk", 0x1, {0x01, 0x03, 0x00, 0, 0, 0}, {0x01, 0x03, 0x00, 0, 0, 0}, 58},
        {"lengths past the block end the walk", 0x1, {0x3F, 0x3F, 0x00, 0xFE}, {0x3F, 0x3F, 0x00, 0xFE}},
    };
    for (const WalkCase& c : cases) {
        // Pak state outlives a single walk, so it is reset for each row; no row then depends on
        // what an earlier row or test left behind.
        runtime::set_controller_pak_folder({});
        runtime::forget_controller_paks();
        connect(c.connected);
        Block pif = block_of(c.before, c.at);
        testing::internal::CaptureStderr();
        runtime::run_pif_commands(pif);
        // Ends the capture and drops the text. gtest allows one stderr capture at a time, so the
        // next row could not start its own without this.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(pif, block_of(c.after, c.at)) << c.name;
    }
}

// The callback below captures nothing, so it records the channels through this static list. The
// list lives as long as the process and has to be cleared before each use.
std::vector<int>& asked_channels() {
    static std::vector<int> channels;
    return channels;
}

// Every command on channels 0 to 3 asks whether a controller is there, also one without a
// transmit byte; skipped channels and channels from 4 on are never asked about.
TEST(JoybusWalk, ConnectionIsAskedForEveryCommandBelowChannel4) {
    test_support::register_fake_callbacks();
    guestos::InputCallbacks input = test_support::fake_input_callbacks();
    input.get_connected_device_info = [](int channel) -> uint64_t {
        asked_channels().push_back(channel);
        // The same non-zero value that connect() gives a port with a controller, so every channel
        // asked about counts as connected.
        return 0x100000001ull;
    };
    // set_callbacks takes the whole set, so the usual fakes are passed again and only the input
    // callbacks differ.
    guestos::set_callbacks(test_support::fake_rsp_callbacks(), test_support::fake_renderer_callbacks(),
                           test_support::fake_audio_callbacks(), input, guestos::GfxCallbacks{},
                           test_support::fake_events_callbacks(), test_support::fake_error_callbacks(),
                           guestos::ThreadsCallbacks{});
    asked_channels().clear();
    const std::vector<uint8_t> before = {0x40, 0x03, 0xAA, 0xAA, 0xAA,       // channel 0: no transmit byte
                                         0x00,                               // channel 1 skipped
                                         0x01, 0x03, 0x00, 0, 0, 0,          // channel 2: status
                                         0x00,                               // channel 3 skipped
                                         0x01, 0x03, 0x00, 0, 0, 0, 0xFE};   // channel 4
    std::vector<uint8_t> after = before;
    // Offsets follow from the command lengths: channel 0 takes bytes 0 to 4, with its reply length
    // at 1. Byte 5 skips channel 1, channel 2 starts at 6 and has its reply at 9 to 11, byte 12
    // skips channel 3, and channel 4 starts at 13 with its reply length at 14.
    after[1] = 0x83;
    after[9] = 0x05;
    after[11] = 0x01;
    after[14] = 0x83;
    Block pif = block_of(before);
    runtime::run_pif_commands(pif);
    EXPECT_EQ(pif, block_of(after));
    EXPECT_EQ(asked_channels(), (std::vector<int>{0, 2}));
    // Takes the recording callback out again, so that later tests do not run with it. The checks
    // above are EXPECTs, so this line is reached even when one fails.
    test_support::register_fake_callbacks();
}

// Pak commands through the walk, on an in-memory pak.
struct PakCommands : testing::Test {
    void SetUp() override {
        runtime::set_controller_pak_folder({});
        runtime::forget_controller_paks();
        connect(0xF);
        testing::internal::CaptureStderr();
    }
    // Pairs with the capture begun in SetUp; an open capture would make the next test's SetUp
    // fail.
    void TearDown() override { log = testing::internal::GetCapturedStderr(); }
    std::string log;

    // Runs one pak read and returns the whole block. Each channel before the wanted one is skipped
    // with a zero byte, which moves everything after it by one. For channel 0 the command takes
    // bytes 0 to 4, the data 5 to 36 and the CRC 37. The reply length 0x21 is 33: 32 data bytes
    // and the CRC.
    static Block read_block(uint16_t address, int channel = 0) {
        std::vector<uint8_t> prefix(static_cast<size_t>(channel), 0x00);
        const std::vector<uint8_t> cmd = {0x03, 0x21, 0x02, static_cast<uint8_t>(address >> 8),
                                          static_cast<uint8_t>(address)};
        prefix.insert(prefix.end(), cmd.begin(), cmd.end());
        Block b = block_of(prefix);
        // The reply room is filled with 0xEE, so a reply byte that the walk fails to write shows
        // up in the comparisons.
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                  b.begin() + static_cast<std::ptrdiff_t>(prefix.size()) + 33, 0xEE);
        b[prefix.size() + 33] = 0xFE;
        runtime::run_pif_commands(b);
        return b;
    }
    // Skips the two lengths, the command byte and the two address bytes, then takes 32 bytes
    // without the CRC. For channel 1 that is bytes 6 to 37.
    static std::vector<uint8_t> data_of_read(const Block& b, int channel = 0) {
        return {b.begin() + 5 + channel, b.begin() + 37 + channel};
    }

    // Runs one pak write on channel 0. The transmit length 0x23 is 35: the command byte, two
    // address bytes and 32 data bytes. The only reply byte is the CRC, which lands at 37, the same
    // place as in a read.
    static Block write_block(uint16_t address, const std::array<uint8_t, 32>& data) {
        Block b = block_of({0x23, 0x01, 0x03, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
        std::copy(data.begin(), data.end(), b.begin() + 5);
        b[37] = 0xEE; // the CRC reply
        b[38] = 0xFE;
        runtime::run_pif_commands(b);
        return b;
    }
};

TEST_F(PakCommands, ReadOfAFormattedPakReturnsItsIndexPage) {
    // Pages are 256 bytes long, so 0x0100 is the first block of page 1, an index page with bytes
    // other than zero.
    const Block b = read_block(0x0100);
    const auto image = runtime::formatted_pak_image();
    EXPECT_EQ(data_of_read(b), std::vector<uint8_t>(image.begin() + 0x100, image.begin() + 0x120));
    std::array<uint8_t, 32> data;
    std::copy(image.begin() + 0x100, image.begin() + 0x120, data.begin());
    EXPECT_EQ(b[37], runtime::pak_data_crc(data));
    EXPECT_EQ(b[1], 0x21) << "no error bits";
}

TEST_F(PakCommands, WrittenBlockReadsBackAndLowAddressBitsAreIgnored) {
    std::array<uint8_t, 32> data;
    for (size_t i = 0; i < 32; ++i) {
        // Every byte differs, 0x40 to 0x5F, so data that is shifted or swapped cannot pass.
        data[i] = static_cast<uint8_t>(0x40 + i);
    }
    const Block w = write_block(0x1020, data);
    EXPECT_EQ(w[37], runtime::pak_data_crc(data));
    // 0x1023 with its low 5 bits cleared is 0x1020, the block written above.
    const Block r = read_block(0x1023); // the address's low 5 bits carry a check code
    EXPECT_EQ(data_of_read(r), std::vector<uint8_t>(data.begin(), data.end()));
    EXPECT_EQ(r[37], runtime::pak_data_crc(data));
    // Another port has a pak of its own.
    EXPECT_EQ(data_of_read(read_block(0x1020, 1), 1), std::vector<uint8_t>(32, 0));
}

TEST_F(PakCommands, AddressesFrom0x8000OnReadZerosAndWriteNothing) {
    const Block w = write_block(0x8000, filled(0x80));
    EXPECT_EQ(w[37], 0xB8) << "the reply is the CRC of the data sent";
    const Block r = read_block(0x8000);
    EXPECT_EQ(data_of_read(r), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(r[37], 0x00);
    // Compares the whole image, so a write that wrapped round to a lower address would be found as
    // well.
    EXPECT_EQ(runtime::controller_pak(0).image, runtime::formatted_pak_image());
}

TEST(FormattedPak, IndexPagesMarkEveryPageFree) {
    const auto image = runtime::formatted_pak_image();
    for (size_t page : {size_t{1}, size_t{2}}) {
        const uint8_t* p = image.data() + page * 256;
        // The byte matches the low byte of the sum over the entries checked below: 123 entries of
        // 0x0003 add up to 369, or 0x171, which leaves 0x71.
        EXPECT_EQ(p[1], 0x71) << page;
        // Entries are 16-bit words with the high byte first. They start at byte 10, the sixth
        // word, and run to the end of the page.
        for (size_t i = 10; i < 256; i += 2) {
            ASSERT_EQ(p[i], 0x00);
            ASSERT_EQ(p[i + 1], 0x03);
        }
        EXPECT_EQ(p[0], 0);
        EXPECT_TRUE(std::all_of(p + 2, p + 10, [](uint8_t v) { return v == 0; }));
    }
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 256, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(image.begin() + 768, image.end(), [](uint8_t v) { return v == 0; }));
}

// The SI DMA between a guest buffer and the PIF RAM.
struct SiExchange : testing::Test {
    static constexpr uint32_t kBuffer = 0x80050000u;
    test_support::TestRdram rdram;

    void SetUp() override {
        runtime::set_controller_pak_folder({});
        connect(0x1);
    }
    // Goes through the guest accessors byte by byte, so b[i] is the byte at guest address kBuffer
    // + i.
    void put(const Block& b) {
        for (size_t i = 0; i < b.size(); ++i) {
            rdram.write8(kBuffer + static_cast<uint32_t>(i), b[i]);
        }
    }
    Block get() {
        Block b;
        const std::vector<uint8_t> bytes = rdram.read_bytes(kBuffer, b.size());
        std::copy(bytes.begin(), bytes.end(), b.begin());
        return b;
    }
    // Writes the block to the PIF, then reads the PIF back into a cleared buffer.
    Block round_trip(const Block& b) {
        put(b);
        runtime::si_exchange(rdram.base(), 1, kBuffer);
        // Without the clearing, a read that did nothing would leave the block from the first put()
        // in place and still pass.
        put(Block{});
        runtime::si_exchange(rdram.base(), 0, kBuffer);
        return get();
    }
};

TEST_F(SiExchange, CommandsRunOnlyWithTheControlBit) {
    Block b = block_of({0x01, 0x03, 0x00, 0, 0, 0, 0xFE});
    b[63] = 0x00;
    EXPECT_EQ(round_trip(b), b) << "copied in, nothing run";
    b[63] = 0x01;
    // Only the status reply changes. The control byte is expected back as it was sent, 0x01.
    Block answered = b;
    answered[3] = 0x05;
    answered[5] = 0x01;
    EXPECT_EQ(round_trip(b), answered);
}

TEST_F(SiExchange, AnyDirectionBut1ReadsThePifRam) {
    Block b = block_of({0x01, 0x03, 0x00, 0, 0, 0, 0xFE});
    b[63] = 0x00;
    put(b);
    runtime::si_exchange(rdram.base(), 1, kBuffer);
    put(Block{});
    // 7 is neither of the two directions used elsewhere; it has to behave as 0 does.
    runtime::si_exchange(rdram.base(), 7, kBuffer);
    EXPECT_EQ(get(), b);
}

TEST_F(SiExchange, BufferPastGuestMemoryIsAFailLine) {
    // The start address lies 0x20 bytes below 0xA0000000 and the transfer is 0x40 bytes long, so
    // it would end at 0xA0000020. The check has to cover the end of the buffer and not just its
    // start.
    EXPECT_DEATH(runtime::si_exchange(rdram.base(), 1, 0x9FFFFFE0u),
                 test_support::literal(
                     "FAIL: SI DMA of 0x40 bytes at guest address 0x9FFFFFE0 reaches past guest memory\n"));
}

// The exported shim: a0 direction, a1 buffer (sign-extended), v0 = 0, and the SI event
// after every transfer, whether or not a command ran.
TEST_F(SiExchange, ShimPostsTheSiEventAfterEveryTransfer) {
    constexpr uint32_t kQueue = 0x80060000u;
    constexpr uint32_t kReceived = 0x80060200u;
    guestos::mark_game_thread();
    // The queue has 8 slots, so the three expected messages fit without any being received in
    // between.
    guestos::create_mesg_queue(rdram.base(), kQueue, 0x80060100u, 8);
    guestos::set_event_message(5, kQueue, 0x55);

    Block b = block_of({0x01, 0x03, 0x00, 0, 0, 0, 0xFE});
    b[63] = 0x00; // no command runs
    put(b);
    recomp_context ctx = test_support::fresh_context();
    // A value other than 0, so the check below proves that the shim itself writes the result
    // register.
    ctx.r2 = 0x1234;
    ctx.r4 = 1;
    ctx.r5 = test_support::sext(kBuffer);
    __osSiRawStartDma_recomp(rdram.base(), &ctx);
    EXPECT_EQ(ctx.r2, 0u);
    b[63] = 0x01;
    put(b);
    __osSiRawStartDma_recomp(rdram.base(), &ctx);
    put(Block{});
    ctx.r4 = 0;
    __osSiRawStartDma_recomp(rdram.base(), &ctx);
    EXPECT_EQ(get()[3], 0x05) << "the read brings the answered block back";

    // Moves the posted messages into the guest queue; this has to come before the loop that
    // receives them.
    guestos::drain_external_messages(rdram.base());
    std::vector<uint32_t> messages;
    // The last argument, 0, makes the receive return at once, so an empty queue ends the loop
    // instead of blocking the test.
    while (guestos::recv_mesg(rdram.base(), kQueue, kReceived, 0) == 0) {
        messages.push_back(rdram.read32(kReceived));
    }
    EXPECT_EQ(messages, (std::vector<uint32_t>{0x55, 0x55, 0x55}));
}

} // namespace
