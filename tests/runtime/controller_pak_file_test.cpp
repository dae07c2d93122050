// Controller pak files in a temporary folder: lazy loading, the first changed block,
// unchanged writes, wrong-sized files, save failures and the in-memory mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/src/controller_pak.h"
#include "runtime/src/joybus.h"
#include "runtime/src/pak_crc.h"
#include "tests/frontend/temp_folder.h"
#include "tests/support/fake_callbacks.h"

namespace {

namespace fs = std::filesystem;
using Data = std::array<uint8_t, 32>;

Data pattern(uint8_t seed) {
    Data d;
    for (size_t i = 0; i < d.size(); ++i) {
        d[i] = static_cast<uint8_t>(seed + 3 * i);
    }
    return d;
}

std::string image_text(const std::array<uint8_t, runtime::kControllerPakSize>& image) {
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

struct PakFiles : testing::Test {
    TempFolder folder;
    std::string log;

    void SetUp() override {
        test_support::register_fake_callbacks();
        for (auto& pad : test_support::fake_pads()) {
            pad.device_info = 0x100000001ull;
        }
        runtime::forget_controller_paks();
        runtime::set_controller_pak_folder(folder.path);
        fake_now = 50'000'000'000;
        runtime::set_pak_save_clock(fake_clock);
    }
    void TearDown() override { runtime::set_pak_save_clock(nullptr); }

    // Runs a block write on the channel; returns the CRC reply.
    uint8_t write(int channel, uint16_t address, const Data& data) {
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

TEST_F(PakFiles, WrongSizedFileIsKeptUntilTheFirstChangedBlock) {
    for (size_t size : {size_t{32767}, size_t{32769}, size_t{0}}) {
        runtime::forget_controller_paks();
        log.clear();
        const std::string odd(size, '\xAA');
        write_file(pak(1), odd);
        EXPECT_EQ(read(0, 0x0000), Data{}) << size;
        EXPECT_EQ(log, "PAK 1 new (formatted)\n") << size;
        write(0, 0x0000, Data{});
        EXPECT_TRUE(same_bytes(read_file(pak(1)), odd)) << "an unchanged block leaves the file, size " << size;
        const Data changed = pattern(9);
        write(0, 0x0000, changed);
        auto expected = runtime::formatted_pak_image();
        std::copy(changed.begin(), changed.end(), expected.begin());
        EXPECT_TRUE(same_bytes(read_file(pak(1)), image_text(expected))) << size;
    }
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
    fs::create_directory(pak(1)); // nothing can be renamed over a folder
    const Data kept = pattern(4);
    write(0, 0x0400, kept);
    EXPECT_NE(log.find("PAK 1: cannot save " + pak(1).string() + " ("), std::string::npos) << log;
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

} // namespace
