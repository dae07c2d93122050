// Controller pak files in a temporary folder: lazy loading, the first changed block,
// unchanged writes, files that cannot be loaded, save failures, the saver thread and the
// in-memory mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_size_signal.h"
#include "runtime/src/controller_pak.h"
#include "runtime/src/joybus.h"
#include "runtime/src/pak_crc.h"
#include "runtime/src/pak_saver.h"
#include "tests/frontend/temp_folder.h"
#include "tests/support/fake_callbacks.h"

namespace {

namespace fs = std::filesystem;
using Data = std::array<uint8_t, 32>;

std::string image_text_of(const std::array<uint8_t, 32>& data) { return {data.begin(), data.end()}; }

Data pattern(uint8_t seed) {
    Data d;
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = static_cast<uint8_t>(seed + 3 * i);
    }
    return d;
}

std::string image_text(const runtime::PakImage& image) {
    return {image.begin(), image.end()};
}

// Compares file contents without printing them: reports sizes and the first difference.
testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) {
        ++i;
    }
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at offset 0x" << std::hex << i;
}

// The clock the "saved" line is throttled by; a test moves it, so no test depends on how
// long a save takes.
int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

// Bodies of the child processes below: each changes a pak and saves it. A child starts
// with a pak saver of its own.
void change_and_queue(int index) {
    runtime::controller_pak(index).image[0x400] = 0x42;
    runtime::save_controller_pak(index);
}

[[noreturn]] void save_under_file_size_limit(rlim_t bytes) {
    platform::ignore_file_size_signal();
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    change_and_queue(0);
    runtime::flush_controller_paks();
    std::_Exit(0);
}

[[noreturn]] void save_as_nobody() {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        std::_Exit(3);
    }
    change_and_queue(0);
    runtime::flush_controller_paks();
    std::_Exit(0);
}

// The saver thread is held back, so only the way out can write the image.
[[noreturn]] void save_and_end(int index, void (*end)()) {
    runtime::set_pak_saver_paused(true);
    change_and_queue(index);
    end();
    std::_Exit(4);
}

struct PakFiles : testing::Test {
    TempFolder folder;
    std::string log;

    void SetUp() override {
        test_support::register_fake_callbacks();
        for (auto& pad : test_support::fake_pads()) {
            pad.device_info = 0x100000001ull;
        }
        // The saver thread writes nothing on its own here: each write below flushes, so
        // its lines land in the log in order.
        runtime::set_pak_saver_paused(true);
        runtime::forget_controller_paks();
        runtime::set_controller_pak_folder(folder.path);
        fake_now = 50'000'000'000;
        runtime::set_pak_save_clock(fake_clock);
    }
    void TearDown() override {
        runtime::forget_controller_paks();
        runtime::set_pak_save_clock(nullptr);
        runtime::set_pak_saver_paused(false);
    }

    // Runs a block write on the channel, without flushing the saver; returns the CRC reply.
    uint8_t write_queued(int channel, uint16_t address, const Data& data) {
        std::vector<uint8_t> tx = {0x03, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        tx.insert(tx.end(), data.begin(), data.end());
        std::array<uint8_t, 1> rx{};
        uint8_t rx_length = 1;
        testing::internal::CaptureStderr();
        runtime::run_joybus_command(channel, tx, rx, rx_length);
        log += testing::internal::GetCapturedStderr();
        EXPECT_EQ(rx_length, 1) << "no error bits";
        return rx[0];
    }

    // A block write whose save has reached the disk.
    uint8_t write(int channel, uint16_t address, const Data& data) {
        const uint8_t crc = write_queued(channel, address, data);
        flush();
        return crc;
    }

    void flush() {
        testing::internal::CaptureStderr();
        runtime::flush_controller_paks();
        log += testing::internal::GetCapturedStderr();
    }

    Data read(int channel, uint16_t address) {
        const std::vector<uint8_t> tx = {0x02, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
        std::array<uint8_t, 33> rx{};
        uint8_t rx_length = 33;
        testing::internal::CaptureStderr();
        runtime::run_joybus_command(channel, tx, rx, rx_length);
        log += testing::internal::GetCapturedStderr();
        Data d;
        std::copy(rx.begin(), rx.begin() + 32, d.begin());
        EXPECT_EQ(rx[32], runtime::pak_data_crc(d));
        return d;
    }

    fs::path pak(int n) const { return folder / ("controller_pak_" + std::to_string(n) + ".mpk"); }
    fs::path temp(int n) const { return folder / ("controller_pak_" + std::to_string(n) + ".mpk.tmp"); }
    fs::path aside(int n, const std::string& suffix) const {
        return folder / ("controller_pak_" + std::to_string(n) + ".mpk" + suffix);
    }
};

TEST_F(PakFiles, PathNamesThePortFrom1To4) {
    EXPECT_EQ(runtime::controller_pak_path(0), pak(1));
    EXPECT_EQ(runtime::controller_pak_path(3), pak(4));
}

TEST_F(PakFiles, FirstChangedBlockCreatesTheWholeFileAndNoTemporary) {
    const Data data = pattern(7);
    EXPECT_EQ(write(0, 0x0400, data), runtime::pak_data_crc(data));
    ASSERT_TRUE(fs::exists(pak(1)));
    EXPECT_EQ(fs::file_size(pak(1)), 32768u);
    EXPECT_FALSE(fs::exists(temp(1)));
    auto expected = runtime::formatted_pak_image();
    std::copy(data.begin(), data.end(), expected.begin() + 0x400);
    EXPECT_TRUE(same_bytes(read_file(pak(1)), image_text(expected)));
    EXPECT_EQ(log, "PAK 1 new (formatted)\nPAK 1 saved " + pak(1).string() + "\n");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder.path), fs::directory_iterator()),
              std::vector<fs::path>{pak(1)});
}

TEST_F(PakFiles, UnchangedWriteSavesNothing) {
    // Page 3 of a formatted pak is zeros: writing zeros there changes nothing.
    EXPECT_EQ(write(1, 0x0300, Data{}), 0x00);
    EXPECT_FALSE(fs::exists(pak(2)));
    EXPECT_EQ(log, "PAK 2 new (formatted)\n");
    // Writes at 0x8000 and above change nothing either.
    EXPECT_EQ(write(1, 0x8000, pattern(1)), runtime::pak_data_crc(pattern(1)));
    EXPECT_TRUE(fs::is_empty(folder.path));
}

TEST_F(PakFiles, ExactSizedFileIsLoaded) {
    std::string bytes(32768, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 13 + 1);
    }
    write_file(pak(3), bytes);
    const Data d = read(2, 0x1234);
    EXPECT_EQ(std::string(d.begin(), d.end()), bytes.substr(0x1220, 32));
    EXPECT_EQ(log, "PAK 3 loaded " + pak(3).string() + "\n");
    // Written back unchanged, the file stays as it is.
    EXPECT_EQ(write(2, 0x1220, d), runtime::pak_data_crc(d));
    EXPECT_TRUE(same_bytes(read_file(pak(3)), bytes));
}

// A read past the pak's address space still loads the pak; a command of the wrong length
// is refused before any pak is touched.
TEST_F(PakFiles, ReadBeyondTheImageLoadsThePakButBadLengthsDoNot) {
    const std::string bytes(32768, '\x5A');
    write_file(pak(4), bytes);
    EXPECT_EQ(read(3, 0x8000), Data{});
    EXPECT_EQ(log, "PAK 4 loaded " + pak(4).string() + "\n");

    log.clear();
    const std::vector<uint8_t> short_read = {0x02, 0x00};
    std::array<uint8_t, 33> rx{};
    uint8_t rx_length = 33;
    testing::internal::CaptureStderr();
    runtime::run_joybus_command(1, short_read, rx, rx_length);
    log += testing::internal::GetCapturedStderr();
    EXPECT_EQ(rx_length, 33 | 0x40);
    EXPECT_EQ(log, "") << "pak 2 stays unloaded";
}

// A file that is there but cannot be loaded holds someone's notes, or is not a file at
// all: it is named in one line, left alone while nothing changes, and moved aside under a
// free name before the first save, never overwritten. A FIFO never blocks the load.
TEST_F(PakFiles, FileThatCannotBeLoadedIsMovedAsideBeforeTheFirstSave) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
        std::string kept; // what the moved file holds, for regular files
    } cases[] = {
        {"one byte short", [](const fs::path& p) { write_file(p, std::string(32767, '\xAA')); },
         "32767 bytes, not 32768", std::string(32767, '\xAA')},
        {"one byte long", [](const fs::path& p) { write_file(p, std::string(32769, '\xAB')); },
         "32769 bytes, not 32768", std::string(32769, '\xAB')},
        {"empty", [](const fs::path& p) { write_file(p, ""); }, "0 bytes, not 32768", ""},
        {"half a pak", [](const fs::path& p) { write_file(p, std::string(16384, '\x5A')); },
         "16384 bytes, not 32768", std::string(16384, '\x5A')},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "not a regular file", ""},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file", ""},
    };
    int moved = 0;
    for (const auto& c : cases) {
        runtime::forget_controller_paks();
        log.clear();
        fs::remove(pak(1));
        c.make(pak(1));
        EXPECT_EQ(read(0, 0x0000), Data{}) << c.name;
        EXPECT_EQ(log, "PAK 1: cannot load " + pak(1).string() + " (" + c.reason + ")\nPAK 1 new (formatted)\n")
            << c.name;
        // Each case's file goes to the next free name: ".bad", then ".bad.2", ...
        const std::string moved_to = aside(1, ++moved == 1 ? ".bad" : ".bad." + std::to_string(moved)).string();
        write(0, 0x0000, Data{});
        EXPECT_FALSE(fs::exists(fs::symlink_status(moved_to))) << c.name << ": moved before anything changed";

        log.clear();
        const Data changed = pattern(9);
        write(0, 0x0000, changed);
        EXPECT_EQ(log, "PAK 1: moved " + pak(1).string() + " aside to " + moved_to + "\nPAK 1 saved " +
                           pak(1).string() + "\n")
            << c.name;
        auto expected = runtime::formatted_pak_image();
        std::copy(changed.begin(), changed.end(), expected.begin());
        EXPECT_TRUE(same_bytes(read_file(pak(1)), image_text(expected))) << c.name;
        if (fs::is_regular_file(moved_to)) {
            EXPECT_TRUE(same_bytes(read_file(moved_to), c.kept)) << c.name;
        } else {
            EXPECT_TRUE(fs::exists(fs::symlink_status(moved_to))) << c.name;
        }
        fake_now += 10'000'000'000;
    }
}

// As a user who cannot read the file (root reads every file, so root tests it as nobody).
TEST_F(PakFiles, UnreadableFileIsMovedAsideToo) {
    write_file(pak(1), std::string(32768, '\x77'));
    fs::permissions(pak(1), fs::perms::owner_write);
    fs::permissions(folder.path, fs::perms::all);
    EXPECT_EXIT(save_as_nobody(), testing::ExitedWithCode(0),
        testing::HasSubstr("PAK 1: cannot load " + pak(1).string() + " (Permission denied)\nPAK 1 new (formatted)\n"
                           "PAK 1: moved " + pak(1).string() + " aside to " + aside(1, ".bad").string() + "\n"));
    EXPECT_EQ(fs::file_size(aside(1, ".bad")), 32768u);
    EXPECT_EQ(fs::file_size(pak(1)), 32768u);
    EXPECT_EQ(read_file(pak(1))[0x400], 0x42);
}

// A file that cannot be moved aside is not overwritten either: the pak stays in memory.
TEST_F(PakFiles, FileThatCannotBeMovedAsideKeepsThePakInMemory) {
    write_file(pak(1), std::string(100, '\x33'));
    for (int n = 1; n <= 99; ++n) {
        fs::create_directory(aside(1, n == 1 ? ".bad" : ".bad." + std::to_string(n)));
    }
    read(0, 0x0000);
    log.clear();
    write(0, 0x0000, pattern(1));
    write(0, 0x0020, pattern(2));
    EXPECT_EQ(log, "PAK 1: cannot move " + pak(1).string() +
                       " aside (File exists); this pak is kept in memory only\n");
    EXPECT_EQ(read_file(pak(1)), std::string(100, '\x33'));
    EXPECT_EQ(read(0, 0x0020), pattern(2));
}

TEST_F(PakFiles, BurstOfSavesLogsOneSavedLine) {
    write(0, 0x0400, pattern(1));
    write(0, 0x0420, pattern(2));
    write(3, 0x0400, pattern(3));
    EXPECT_EQ(log, "PAK 1 new (formatted)\nPAK 1 saved " + pak(1).string() + "\nPAK 4 new (formatted)\n");
    EXPECT_EQ(fs::file_size(pak(4)), 32768u);
}

// The line needs more than 2 s since the last save of any pak, logged or not: a steady
// stream of saves logs only its first.
TEST_F(PakFiles, SavedLineWaitsForMoreThanTwoSecondsSinceTheLastSave) {
    const struct {
        int64_t advance_ns;
        int pak;
        bool logged;
    } saves[] = {
        {0, 1, true},                      // the first save of the run
        {2'000'000'000, 2, false},         // exactly 2 s later
        {1'500'000'000, 1, false},         // 3.5 s after the last logged line, 1.5 s after the last save
        {2'000'000'001, 3, true},          // just over 2 s
        {100, 3, false},
    };
    uint8_t seed = 0;
    for (const auto& save : saves) {
        fake_now += save.advance_ns;
        log.clear();
        write(save.pak - 1, 0x0400, pattern(++seed));
        const std::string saved = "PAK " + std::to_string(save.pak) + " saved " + pak(save.pak).string() + "\n";
        EXPECT_EQ(log.find(saved) != std::string::npos, save.logged) << "save " << int{seed} << ": " << log;
        EXPECT_EQ(fs::file_size(pak(save.pak)), 32768u);
    }
}

TEST_F(PakFiles, RenameFailureIsLoggedAndTheImageStaysInMemory) {
    read(0, 0x0000);
    fs::create_directory(pak(1)); // nothing can be renamed over a folder
    const Data kept = pattern(4);
    write(0, 0x0400, kept);
    EXPECT_NE(log.find("PAK 1: cannot save " + pak(1).string() + " ("), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(temp(1))) << "the temporary file is removed";
    EXPECT_EQ(read(0, 0x0400), kept);
    EXPECT_TRUE(fs::is_directory(pak(1)));
    // Once the way is clear, the next change saves the whole image; a failed save does not
    // count for the "saved" line's throttle.
    fs::remove(pak(1));
    log.clear();
    write(0, 0x0420, pattern(5));
    EXPECT_EQ(log, "PAK 1 saved " + pak(1).string() + "\n");
    const std::string saved = read_file(pak(1));
    ASSERT_EQ(saved.size(), 32768u);
    EXPECT_EQ(saved.substr(0x400, 32), std::string(kept.begin(), kept.end()));
    EXPECT_FALSE(fs::exists(temp(1)));
}

// Whatever sits at the temporary file's name is replaced by a fresh file: a FIFO there
// never blocks the save.
TEST_F(PakFiles, FifoAtTheTemporaryNameNeverBlocks) {
    ASSERT_EQ(mkfifo(temp(1).c_str(), 0644), 0);
    write(0, 0x0400, pattern(3));
    EXPECT_EQ(read_file(pak(1)).substr(0x400, 32), image_text_of(pattern(3)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp(1))));
}

// With a file-size limit below a pak's size, the save fails with a line and the game
// goes on.
TEST_F(PakFiles, FileSizeLimitGivesACannotWriteLine) {
    EXPECT_EXIT(save_under_file_size_limit(4096), testing::ExitedWithCode(0), testing::HasSubstr("PAK 1: cannot write " + temp(1).string() + "\n"));
    EXPECT_FALSE(fs::exists(temp(1)));
    EXPECT_FALSE(fs::exists(pak(1)));
}

TEST_F(PakFiles, TemporaryFileFailureIsLoggedAndTheOldFileKept) {
    const std::string old(32768, '\x11');
    write_file(pak(1), old);
    fs::create_directory(temp(1)); // the temporary file cannot be opened
    write(0, 0x0000, pattern(6));
    EXPECT_NE(log.find("PAK 1: cannot write " + temp(1).string() + "\n"), std::string::npos) << log;
    EXPECT_TRUE(same_bytes(read_file(pak(1)), old));
}

TEST_F(PakFiles, MissingFolderIsCreatedAtTheFirstSave) {
    const fs::path nested = folder / "a" / "b";
    runtime::set_controller_pak_folder(nested);
    write(0, 0x0400, pattern(8));
    EXPECT_EQ(fs::file_size(nested / "controller_pak_1.mpk"), 32768u);
}

TEST_F(PakFiles, WithoutAFolderNothingIsWrittenAndTheLogSaysSo) {
    runtime::set_controller_pak_folder({});
    const fs::path before = fs::current_path();
    fs::current_path(folder.path); // a relative path would land here
    write(0, 0x0400, pattern(2));
    write(1, 0x0400, pattern(3));
    EXPECT_EQ(read(0, 0x0400), pattern(2));
    EXPECT_EQ(read(1, 0x0400), pattern(3));
    fs::current_path(before);
    EXPECT_EQ(log, "PAK 1 new (formatted), in memory only\nPAK 2 new (formatted), in memory only\n");
    EXPECT_TRUE(fs::is_empty(folder.path));
}

// The game thread only hands images over: the files are written by the saver, in the
// order the blocks changed, the newest image last.
TEST_F(PakFiles, BlockWritesReachTheFileThroughTheSaver) {
    write_queued(0, 0x0400, pattern(1));
    write_queued(0, 0x0420, pattern(2));
    write_queued(0, 0x0400, pattern(3));
    EXPECT_TRUE(fs::is_empty(folder.path)) << "a file was written on the game thread";
    testing::internal::CaptureStderr();
    runtime::set_pak_saver_paused(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_file(pak(1)).size() != 32768 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runtime::flush_controller_paks();
    log += testing::internal::GetCapturedStderr();
    const std::string saved = read_file(pak(1));
    EXPECT_EQ(saved.substr(0x400, 32), image_text_of(pattern(3)));
    EXPECT_EQ(saved.substr(0x420, 32), image_text_of(pattern(2)));
    EXPECT_EQ(log, "PAK 1 new (formatted)\nPAK 1 saved " + pak(1).string() + "\n");
}

// What waits when the process ends is written on the way out: by the exit handlers, and
// by the crash report, which waits for the saver thread.
TEST_F(PakFiles, WaitingSavesAreWrittenAtExitAndOnACrash) {
    const struct {
        const char* name;
        void (*end)();
    } ends[] = {
        {"exit", [] { std::exit(0); }},
        {"quick_exit", [] { std::quick_exit(0); }},
        {"crash", [] {
             // The saver thread goes on once the crash flush waits for it.
             std::thread([] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                 runtime::set_pak_saver_paused(false);
             }).detach();
             runtime::flush_pak_saves_after_crash();
             std::_Exit(0);
         }},
    };
    int n = 0;
    for (const auto& e : ends) {
        const int channel = n++;
        EXPECT_EXIT(save_and_end(channel, e.end), testing::ExitedWithCode(0), "") << e.name;
        ASSERT_EQ(fs::file_size(pak(channel + 1)), 32768u) << e.name;
        EXPECT_EQ(read_file(pak(channel + 1))[0x400], 0x42) << e.name;
    }
}

} // namespace
