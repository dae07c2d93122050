// The demo's graphics tasks as the first-start build test captured them from the running
// game module: the task records, the microcode as the renderer's detection will hash it,
// the words the display hooks read, and lists whose depths keep the drawing order's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/demo_files.h"
#include "tests/support/demo_microcode.h"
#include "tests/support/frame_capture.h"

namespace {

using test_support::FrameCapture;

constexpr uint32_t kWritePointer = 0x800C4338;
constexpr uint32_t kCameraX = 0x8015D470;

uint32_t word(const FrameCapture& c, uint32_t address) {
    uint32_t w = 0;
    std::memcpy(&w, c.rdram.data() + (address & 0x7FFFFF), 4);
    return w;
}

// A big-endian guest halfword lies at offset XOR 2 in RDRAM.
int16_t half(const FrameCapture& c, uint32_t address) {
    int16_t h = 0;
    std::memcpy(&h, c.rdram.data() + ((address & 0x7FFFFF) ^ 2), 2);
    return h;
}

class DemoCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        for (uint32_t task : {1u, 2u}) {
            std::optional<FrameCapture> c = test_support::read_frame_capture(test_support::demo_capture_path(task), error);
            if (!c) {
                error_ = error;
                return;
            }
            captures_.push_back(std::move(*c));
        }
        std::optional<std::map<std::string, uint32_t>> symbols =
            test_support::read_symbol_addresses(test_support::demo_symbols_path(), error);
        if (!symbols) {
            error_ = error;
            return;
        }
        symbols_ = std::move(*symbols);
    }
    static void TearDownTestSuite() { captures_.clear(); }

    void SetUp() override { ASSERT_EQ(error_, "") << "run the first-start build test first"; }

    static std::vector<FrameCapture> captures_;
    static std::map<std::string, uint32_t> symbols_;
    static std::string error_;
};
std::vector<FrameCapture> DemoCapture::captures_;
std::map<std::string, uint32_t> DemoCapture::symbols_;
std::string DemoCapture::error_;

TEST_F(DemoCapture, TwoConsecutiveTasksWithTheDemosMicrocode) {
    std::string error;
    const auto microcode = test_support::demo_graphics_microcode(test_support::demo_rom_path(),
                                                                 test_support::demo_symbols_path(), error);
    ASSERT_TRUE(microcode) << error;
    EXPECT_EQ(microcode->text.address, 0x800780C0u);
    EXPECT_EQ(microcode->text.size, 0x20u);
    EXPECT_EQ(microcode->data.address, 0x800780E0u);
    EXPECT_EQ(microcode->data.size, 0x40u);
    EXPECT_NE(microcode->text.hash, microcode->data.hash);

    for (uint32_t i = 0; i < 2; i++) {
        const FrameCapture& c = captures_[i];
        EXPECT_EQ(c.task_number, i + 1);
        const uint32_t* w = c.task.words;
        EXPECT_EQ(w[0], 1u); // a graphics task
        EXPECT_EQ(w[4], microcode->text.address);
        EXPECT_EQ(w[5], microcode->text.size);
        EXPECT_EQ(w[6], microcode->data.address);
        EXPECT_EQ(w[7], microcode->data.size);
        // The hashes from the ROM are those of the segments in the running program's memory.
        EXPECT_EQ(test_support::rdram_segment_hash(c.rdram.data(), w[4], w[5]), microcode->text.hash);
        EXPECT_EQ(test_support::rdram_segment_hash(c.rdram.data(), w[6], w[7]), microcode->data.hash);
    }
    // Consecutive frames use the other list buffer and the other framebuffer.
    EXPECT_NE(captures_[0].task.words[12], captures_[1].task.words[12]);
    const uint32_t first_image = word(captures_[0], captures_[0].task.words[12] + 8 * 8 + 4);
    const uint32_t second_image = word(captures_[1], captures_[1].task.words[12] + 8 * 8 + 4);
    EXPECT_EQ(first_image ^ second_image, 0x300000u ^ 0x340000u);
}

TEST_F(DemoCapture, HookedWordsHoldTheWritePointerAndTheCamera) {
    ASSERT_TRUE(symbols_.count("demo_player"));
    int32_t last_camera = 0;
    for (const FrameCapture& c : captures_) {
        // While its task runs, the write pointer points just past the list's end.
        EXPECT_EQ(word(c, kWritePointer), c.task.words[12] + c.task.words[13]);
        const int32_t camera = static_cast<int32_t>(word(c, kCameraX));
        EXPECT_EQ(camera, static_cast<int32_t>(word(c, symbols_["demo_player"])) - 160);
        EXPECT_GT(camera, last_camera) << "the player walks right, and the camera with it";
        last_camera = camera;
    }
}

// A quad as the list draws it: its screen box and its depth.
struct Quad {
    int left, top, right, bottom, z;
};

std::vector<Quad> quads_of(const FrameCapture& c) {
    std::vector<Quad> quads;
    const uint32_t start = c.task.words[12] & 0x7FFFFF;
    for (uint32_t at = start; at < start + c.task.words[13]; at += 8) {
        const uint32_t w0 = word(c, at);
        if (w0 >> 24 != 0x04) continue;
        const uint32_t vertices = word(c, at + 4);
        Quad q{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, half(c, vertices + 4)};
        for (uint32_t v = vertices; v < vertices + 64; v += 16) {
            q.left = std::min<int>(q.left, half(c, v));
            q.right = std::max<int>(q.right, half(c, v));
            q.top = std::min<int>(q.top, half(c, v + 2));
            q.bottom = std::max<int>(q.bottom, half(c, v + 2));
            EXPECT_EQ(half(c, v + 4), q.z) << "a quad's corners share their depth";
        }
        quads.push_back(q);
    }
    return quads;
}

TEST_F(DemoCapture, EveryQuadLiesInFrontOfWhatItCovers) {
    for (const FrameCapture& c : captures_) {
        const std::vector<Quad> quads = quads_of(c);
        ASSERT_EQ(quads.size(), 7u); // floor (3), banner, hoop, player, ball
        for (size_t i = 0; i < quads.size(); i++) {
            for (size_t j = i + 1; j < quads.size(); j++) {
                const Quad &a = quads[i], &b = quads[j];
                const bool overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
                if (overlap) {
                    EXPECT_GT(b.z, a.z) << "quad " << j << " covers quad " << i;
                } else {
                    EXPECT_GE(b.z, a.z) << "quad " << j << " after quad " << i;
                }
            }
        }
        // Depth within the projection's range, which maps z to -z / 1024.
        for (const Quad& q : quads) {
            EXPECT_GT(q.z, -1024);
            EXPECT_LT(q.z, 1024);
        }
    }
}

} // namespace
