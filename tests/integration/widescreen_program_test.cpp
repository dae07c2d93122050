// True widescreen in the program: the demo ROM run in the background at twice its 240 rows,
// with and without widescreen, and its window read back from the X server; the GPU work
// passes the validation layer. The expected
// places come from the demo's sources: its background fill colour and the HUD's first pip.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/program_run.h"

namespace {

using program_test::Image;
using program_test::near_color;

// The demo's background fill: RGBA 5551 0x1087 (its tint 0x0843 shifted up, alpha set),
// each 5-bit channel widened to 8 bits.
constexpr uint16_t kBackgroundFill = 0x1087;
constexpr int widen(int five) { return five << 3 | five >> 2; }
constexpr int kClear[3] = {widen(kBackgroundFill >> 11 & 31), widen(kBackgroundFill >> 6 & 31),
                           widen(kBackgroundFill >> 1 & 31)};
static_assert(kClear[0] == 16 && kClear[1] == 16 && kClear[2] == 24);

constexpr int kScale = 2;             // --resolution 2: 480 window rows for the game's 240
constexpr int kGameWidth = 320;
// Game rows the demo draws nothing on but the background (between the hoop and the floor).
constexpr int kClearTop = 98, kClearBottom = 114;
// The HUD's leftmost pip: its box starts at game x 8 and covers rows 8 to 13 at least.
constexpr int kPipLeft = 8, kPipTop = 8, kPipBottom = 13;

bool is_clear(uint32_t pixel) { return near_color(pixel, kClear[0], kClear[1], kClear[2], 6); }

// The first column from the left, on the pip's rows, that is not the background.
int first_drawn_column(const Image& image) {
    int first = image.width;
    for (int y = kPipTop * kScale; y <= kPipBottom * kScale + 1; y++) {
        for (int x = 0; x < first; x++) {
            if (!is_clear(image.at(x, y))) first = x;
        }
    }
    return first;
}

struct Shot {
    std::optional<Image> image;
    std::string log;
};

// Runs the demo with the arguments and reads its window once it drew two seconds of frames.
Shot run_demo(const char* tag, std::vector<std::string> arguments) {
    program_test::ProgramFolder folder(tag);
    Shot shot;
    if (!folder.prepare()) {
        shot.log = "the game module was not built";
        return shot;
    }
    program_test::ProgramRun run(folder, arguments);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (run.running() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::optional<Image> image = run.capture();
        if (image && run.log().find("PROGRESS vi=120 ") != std::string::npos) {
            shot.image = std::move(image);
            break;
        }
    }
    // A few more frames so that the log has its periodic lines.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    shot.log = run.log();
    return shot;
}

TEST(WidescreenProgram, TheWiderWindowExtendsTheBackgroundAndKeepsThePictureAroundTheCentre) {
    const Shot shot = run_demo("widescreen", {"--background", "--widescreen", "--resolution", "2", "demo.z64"});
    ASSERT_TRUE(shot.image) << "no game window\n" << shot.log;
    const Image& image = *shot.image;
    const int width = 480 * 16 / 9;  // 16:9 at 480 rows
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, 480);
    EXPECT_NE(shot.log.find("WSVIEW vi="), std::string::npos) << shot.log;
    EXPECT_EQ(shot.log.find("Validation Error"), std::string::npos) << shot.log;

    // The background fill reaches both window edges on the clear rows.
    for (int y = kClearTop * kScale; y <= kClearBottom * kScale; y += 4) {
        for (const int x : {4, width - 5}) {
            EXPECT_TRUE(is_clear(image.at(x, y))) << "x " << x << " y " << y << std::hex << " pixel " << image.at(x, y);
        }
    }
    // The 4:3 picture keeps its geometry in the middle: the pip starts where the game put it,
    // offset by the side extension (stretched it would start near x 21).
    const int side = (width - kGameWidth * kScale) / 2;
    const int pip = first_drawn_column(image);
    EXPECT_GE(pip, side + kPipLeft * kScale - 6);
    EXPECT_LE(pip, side + kPipLeft * kScale + 7);
}

TEST(WidescreenProgram, WithoutWidescreenThePictureFillsTheWindowAtFourThree) {
    const Shot shot = run_demo("narrow", {"--background", "--resolution", "2", "demo.z64"});
    ASSERT_TRUE(shot.image) << "no game window\n" << shot.log;
    const Image& image = *shot.image;
    ASSERT_EQ(image.width, kGameWidth * kScale);
    ASSERT_EQ(image.height, 480);
    EXPECT_EQ(shot.log.find("Validation Error"), std::string::npos) << shot.log;
    const int pip = first_drawn_column(image);
    EXPECT_GE(pip, kPipLeft * kScale - 2);
    EXPECT_LE(pip, kPipLeft * kScale + 2);
}

} // namespace
