/*
 * Runs the game start thread with recording fakes in place of its boot services and compares the
 * sequence of steps they leave behind. A normal boot names the thread, sets up the runtime, copies
 * from the cartridge, sets up saving, reports the game as started and then calls the entry
 * function. The fakes share file-level variables, so a test that compares the step list clears it
 * first. Other tests cover a boot step that throws, the words placed in low guest memory, the
 * context handed to the entry and a thread ended by termination.
 */
#include "frontend/src/startup/game_start_thread.h"

#include "frontend/src/log/message_box.h"
#include "guestos/src/threads.h"
#include "tests/support/test_rdram.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> steps;
// A copy, so the registers can be examined after the entry has returned.
recomp_context seen_context;
uint32_t boot_word_at_entry = 0;
ptrdiff_t odd_offset = 0;
uint32_t copy_args[3];

void record_name(const std::string& name) { steps.push_back("name " + name); }
void record_init_runtime(uint8_t*, guestos::WindowHandle window) {
    steps.push_back("init_runtime " + std::to_string(window.thread_id));
}
void record_copy(uint8_t*, uint32_t guest, uint32_t cartridge, uint32_t length) {
    copy_args[0] = guest;
    copy_args[1] = cartridge;
    copy_args[2] = length;
    steps.push_back("copy");
}
// Reads the memory size from guest memory instead of just noting the call, which proves that the
// boot words are in place before saving is set up.
void record_saving(uint8_t* rdram) {
    uint32_t size;
    std::memcpy(&size, rdram + 0x318, 4);
    steps.push_back("init_saving size=" + std::to_string(size));
}
void record_started() { steps.push_back("game_started"); }

void entry(uint8_t* rdram, recomp_context* ctx) {
    seen_context = *ctx;
    // Measured while the entry runs, because f_odd in the copied context still points into the
    // original one and the distance could not be taken from the copy.
    odd_offset = reinterpret_cast<const uint8_t*>(ctx->f_odd) - reinterpret_cast<const uint8_t*>(ctx);
    std::memcpy(&boot_word_at_entry, rdram + 0x300, 4);
    steps.push_back("entry");
}

// Stands in for a game thread that is told to end: it records that it ran and then throws the
// termination exception.
void terminated_entry(uint8_t*, recomp_context*) {
    steps.push_back("entry");
    throw guestos::thread_terminated();
}

const GameBootServices recording{record_name, record_init_runtime, record_copy, record_saving, record_started};

TEST(GameStartThread, BootsInOrder) {
    test_support::TestRdram rdram;
    steps.clear();
    guestos::WindowHandle window{nullptr, 42};
    game_start_thread(rdram.base(), window, entry, recording);
    // The 42 comes from the window handle above, and 8388608 is 0x800000, the 8 MiB written at
    // 0x318.
    const std::vector<std::string> expected{"name Game Start Thread", "init_runtime 42", "copy",
                                            "init_saving size=8388608", "game_started", "entry"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(copy_args[0], 0x80000400u);
    EXPECT_EQ(copy_args[1], 0x10001000u);
    // The copy takes 0x100000 bytes, 1 MiB, from 0x10001000 to guest address 0x80000400, which
    // lies above the boot words.
    EXPECT_EQ(copy_args[2], 0x100000u);
    EXPECT_EQ(boot_word_at_entry, 1u);
}

// A boot step that throws ends the thread before the game: the entry never runs, the game
// never counts as started, and start-up hears of it to end the run with its failure code.
TEST(GameStartThread, AFailedBootStepEndsTheThreadBeforeTheGame) {
    // In each case one service throws, and steps lists what should follow the thread's name. The
    // comparison is exact, so a stray "game_started" or "entry" would fail it.
    const struct {
        const char* name;
        void (*init_runtime)(uint8_t*, guestos::WindowHandle);
        void (*init_saving)(uint8_t*);
        std::vector<std::string> steps;
    } cases[] = {
        {"renderer",
         [](uint8_t*, guestos::WindowHandle) { throw std::runtime_error("Failed to initialize the renderer"); },
         record_saving,
         {"boot failed"}},
        {"save folder", record_init_runtime,
         [](uint8_t*) {
             // By this point the runtime is set up and the copy is done, so both appear before the
             // failure; the empty window handle gives thread id 0.
             throw std::filesystem::filesystem_error("create_directories", std::make_error_code(std::errc::not_a_directory));
         },
         {"init_runtime 0", "copy", "boot failed"}},
    };
    switch_off_message_boxes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TestRdram rdram;
        steps.clear();
        // Works on a copy so that the shared recording services stay unchanged for the other
        // tests.
        GameBootServices services = recording;
        services.init_runtime = c.init_runtime;
        services.init_saving = c.init_saving;
        services.boot_failed = [] { steps.push_back("boot failed"); };
        game_start_thread(rdram.base(), {}, entry, services);
        std::vector<std::string> expected{"name Game Start Thread"};
        expected.insert(expected.end(), c.steps.begin(), c.steps.end());
        EXPECT_EQ(steps, expected);
    }
}

TEST(GameStartThread, BootWords) {
    test_support::TestRdram rdram;
    write_boot_words(rdram.base());
    EXPECT_EQ(rdram.read32(0x80000300u), 1u);
    EXPECT_EQ(rdram.read32(0x80000308u), 0xB0000000u);
    EXPECT_EQ(rdram.read32(0x8000030Cu), 0u);
    EXPECT_EQ(rdram.read32(0x80000318u), 0x800000u);
    // Host byte order: the guest's most significant byte of the memory size sits at 0x31B.
    EXPECT_EQ(rdram.read8(0x80000319u), 0x80u);
    // In host order 0x800000 is stored from 0x318 as the bytes 00 00 80 00, which puts 0x80 at
    // 0x31A. Guest byte 0x319 matches it with the low two address bits flipped: 0x319 ^ 3 = 0x31A.
    EXPECT_EQ(rdram.base()[0x31A], 0x80u);
    EXPECT_EQ(rdram.read32(0x80000304u), 0u) << "words between the boot words stay untouched";
}

TEST(GameStartThread, EntryGetsAFreshContext) {
    test_support::TestRdram rdram;
    game_start_thread(rdram.base(), {}, entry, GameBootServices{});
    const auto* bytes = reinterpret_cast<const uint8_t*>(&seen_context);
    uint32_t status;
    // The status word is read by its byte offset, so moving fields within the context breaks this
    // test.
    std::memcpy(&status, bytes + 536, 4);
    EXPECT_EQ(status, 0xFF01u);
    EXPECT_EQ(bytes[540], 0);
    // 260 is 256 + 4: register 0 starts at byte 256 and its upper half lies four bytes further on.
    EXPECT_EQ(odd_offset, 260) << "the odd-float pointer designates the upper half of float register 0";
    for (size_t i = 0; i < 528; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(GameStartThread, TerminationEndsTheThreadQuietly) {
    test_support::TestRdram rdram;
    steps.clear();
    // An exception leaving a std::thread would terminate the whole test program, so getting past
    // the join shows that it was caught inside the thread.
    std::thread thread = start_game_start_thread(rdram.base(), {}, terminated_entry);
    // Must come before steps is read, since the thread appends to that vector without a lock.
    thread.join();
    EXPECT_EQ(steps.back(), "entry");
}

TEST(GameStartThread, GameIdentifier) { EXPECT_EQ(make_game_id(), "vxl_kestrune_us"); }

} // namespace
