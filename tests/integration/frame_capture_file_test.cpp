// The capture file of a graphics task: what the capture context writes reads back whole,
// and anything else is refused with a reason instead of being replayed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/frame_capture.h"

namespace fs = std::filesystem;

namespace {

// Writes a patterned memory image and task record to a capture file and reads them back, then
// offers the reader damaged copies and things that are no capture at all. The fixture gives each
// test a fresh folder and the same input data, and removes the folder afterwards. Failures are
// judged by a fragment of the reason text, so a refusal for the wrong cause also fails.
class FrameCaptureFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("frame_capture_" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        rdram_.resize(test_support::kCaptureRdramSize);
        // The shifted term sets neighbouring 64 KiB blocks apart: offset 0 holds 0 and offset
        // 0x10000 holds 1, where i * 7 alone would give 0 for both.
        for (size_t i = 0; i < rdram_.size(); i++) rdram_[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
        // Sixteen different words, so a dropped or swapped one shows in the comparison.
        for (uint32_t i = 0; i < 16; i++) task_.words[i] = 0x80000000u + i;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::vector<uint8_t> rdram_;
    guestos::renderer::TaskRecordCopy task_{};
};

TEST_F(FrameCaptureFile, WrittenCaptureReadsBackWhole) {
    std::string error;
    const fs::path path = folder_ / "task_3.bin";
    ASSERT_TRUE(test_support::write_frame_capture(path, 3, task_, rdram_.data(), error)) << error;
    EXPECT_FALSE(fs::exists(folder_ / "task_3.bin.tmp"));
    const auto capture = test_support::read_frame_capture(path, error);
    ASSERT_TRUE(capture) << error;
    EXPECT_EQ(capture->task_number, 3u);
    EXPECT_EQ(std::vector<uint32_t>(capture->task.words, capture->task.words + 16),
              std::vector<uint32_t>(task_.words, task_.words + 16));
    EXPECT_TRUE(capture->rdram == rdram_);

    // A folder that does not exist: no file, and a reason.
    EXPECT_FALSE(test_support::write_frame_capture(folder_ / "missing" / "task_1.bin", 1, task_, rdram_.data(), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

TEST_F(FrameCaptureFile, OtherFilesAreRefused) {
    std::string error;
    const fs::path good = folder_ / "good.bin";
    ASSERT_TRUE(test_support::write_frame_capture(good, 1, task_, rdram_.data(), error)) << error;

    const fs::path truncated = folder_ / "truncated.bin";
    fs::copy_file(good, truncated);
    // One byte short with its start intact, so only the length can give it away.
    fs::resize_file(truncated, fs::file_size(good) - 1);

    const fs::path unmarked = folder_ / "unmarked.bin";
    fs::copy_file(good, unmarked);
    // Opening with in as well as out keeps the existing contents; out alone would empty the file.
    // Only the first eight bytes change, so the size still matches.
    std::fstream(unmarked, std::ios::in | std::ios::out | std::ios::binary).write("KESTCAP2", 8);

    const fs::path fifo = folder_ / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {folder_ / "absent.bin", "not a capture file"},
        {folder_, "not a capture file"},
        {fifo, "not a capture file"},
        {truncated, "wrong size"},
        {unmarked, "not a capture file"},
    };
    for (const auto& c : cases) {
        // Cleared so that the previous case's reason can't satisfy this one's check.
        error.clear();
        EXPECT_FALSE(test_support::read_frame_capture(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
    }
}

} // namespace
