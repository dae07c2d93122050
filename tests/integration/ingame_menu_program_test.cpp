// The in-game menu in the program: the demo ROM with a virtual controller whose scripted
// Back with Start opens the menu and whose B closes it. The game window, read back from the
// X server, shows the menu's veil over the game's background while it is open and the
// background alone once the game resumed. The expected colours come from the demo's
// background fill and the menu's palette.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "frontend/src/launcher/launcher_look.h"
#include "tests/integration/program_run.h"

namespace {

using program_test::channel;
using program_test::Image;
using program_test::near_color;

// The demo's background fill, RGBA 5551 0x1087, widened to 8 bits a channel.
constexpr int kClear[3] = {16, 16, 24};

// A region beside the menu's page panel at 640 x 480, on rows the demo leaves to its
// background.
constexpr int kLeft = 4, kRight = 36, kTop = 196, kBottom = 232;

// The share of the region's pixels within 4 of the colour.
double share_near(const Image& image, const int rgb[3]) {
    int near = 0, all = 0;
    for (int y = kTop; y <= kBottom; y++) {
        for (int x = kLeft; x <= kRight; x++, all++) {
            if (near_color(image.at(x, y), rgb[0], rgb[1], rgb[2], 4)) near++;
        }
    }
    return double(near) / all;
}

// The title's gold-to-orange letters in the header rows.
int title_pixels(const Image& image) {
    int count = 0;
    for (int y = 60; y < 160; y++) {
        for (int x = 0; x < image.width; x++) {
            const uint32_t p = image.at(x, y);
            if (channel(p, 16) > 230 && channel(p, 8) > 90 && channel(p, 0) < 100) count++;
        }
    }
    return count;
}

// Reads the window until the picture passes the check or the time is up; the last read.
std::optional<Image> capture_until(program_test::ProgramRun& run, const std::function<bool(const Image&)>& good,
                                   std::chrono::seconds limit) {
    std::optional<Image> last;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (run.running() && std::chrono::steady_clock::now() < give_up) {
        if (std::optional<Image> image = run.capture()) {
            last = std::move(image);
            if (good(*last)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
}

bool wait_for_line(program_test::ProgramRun& run, const char* line, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (run.running() && std::chrono::steady_clock::now() < give_up) {
        if (run.log().find(line) != std::string::npos) return true;
        run.capture();  // from the first read on, the window's contents are kept
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(IngameMenuProgram, TheMenuVeilsTheGameWhileOpenAndTheGameShowsAgainAfterItCloses) {
    program_test::ProgramFolder folder("menu", "widescreen=0\n");
    ASSERT_TRUE(folder.prepare()) << "the game module was not built";
    program_test::ProgramRun run(folder, {"--no-launcher", "--resolution", "2", "--virtual-pad", "--pad-press",
                                          "300:BACK", "--pad-press", "303:START", "--pad-press", "480:B", "demo.z64"});
    ASSERT_TRUE(run.started());

    // The veil's colour over the background, as the menu blends it.
    const ImVec4 veil = palette::vec(palette::menu_backdrop);
    int veiled[3];
    const float over[3] = {veil.x, veil.y, veil.z};
    for (int c = 0; c < 3; c++) {
        veiled[c] = int(std::lround((over[c] * veil.w + kClear[c] / 255.0f * (1.0f - veil.w)) * 255.0f));
    }
    ASSERT_EQ(veiled[0], 6);
    ASSERT_EQ(veiled[1], 10);
    ASSERT_EQ(veiled[2], 24);

    ASSERT_TRUE(wait_for_line(run, "MENU open", std::chrono::seconds(120))) << run.log();
    const std::optional<Image> open = capture_until(
        run, [&](const Image& image) { return share_near(image, veiled) > 0.8 && title_pixels(image) > 500; },
        std::chrono::seconds(3));
    ASSERT_TRUE(open) << "no game window\n" << run.log();
    ASSERT_EQ(open->width, 640);
    ASSERT_EQ(open->height, 480);
    EXPECT_GT(share_near(*open, veiled), 0.8) << std::hex << open->at(20, 214);
    EXPECT_GT(title_pixels(*open), 500);
    EXPECT_EQ(run.log().find("MENU close"), std::string::npos) << "the menu closed before it was read";

    ASSERT_TRUE(wait_for_line(run, "MENU resumed", std::chrono::seconds(30))) << run.log();
    const std::string log = run.log();
    const size_t close = log.find("MENU close action=1");
    const size_t applied = log.find("MENU settings applied");
    EXPECT_NE(close, std::string::npos) << log;
    EXPECT_NE(applied, std::string::npos) << log;
    EXPECT_LT(close, applied);
    EXPECT_LT(applied, log.find("MENU resumed"));
    EXPECT_EQ(log.find("Validation Error"), std::string::npos) << log;

    // The game moves again: the region shows its background once nothing passes over it.
    const std::optional<Image> closed =
        capture_until(run, [&](const Image& image) { return share_near(image, kClear) > 0.8; }, std::chrono::seconds(5));
    ASSERT_TRUE(closed);
    EXPECT_GT(share_near(*closed, kClear), 0.8) << std::hex << closed->at(20, 214);
}

} // namespace
