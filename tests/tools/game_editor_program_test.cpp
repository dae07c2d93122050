// The Game editor in the program: the demo ROM in the background in developer mode, F1
// pressed at the 120th frame and again at the 600th. The game window, read back from the X
// server, shows the editor's title bar where the editor places itself and the game's picture
// beside it, and no editor after the second F1. The program runs from a copy of the built
// program folder, so that its first-start build and settings stay out of the build tree.
#include <gtest/gtest.h>

// Before the X headers, whose macros clash with the configuration's names.
#include "imgui.h"
#include "ro64/tools/editor/game_editor.h"
#include "tests/support/program_process/program_process.h"
#include "tests/support/program_window/program_window.h"


#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Image = test_support::WindowImage;

// The style's colour of a focused window's title bar.
uint32_t activeTitleColor() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::StyleColorsDark();
    const ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    ImGui::DestroyContext(context);
    const auto channel = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
    return channel(c.x) << 16 | channel(c.y) << 8 | channel(c.z);
}

bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 3) return false;
    }
    return true;
}

// The title bar's middle row across the editor's first 200 pixels.
bool titleShown(const Image& image, uint32_t color) {
    const int y = int(RO64::GameEditor::WindowPosition[1]) + 8;
    int matches = 0;
    for (int x = int(RO64::GameEditor::WindowPosition[0]) + 40; x < int(RO64::GameEditor::WindowPosition[0]) + 240; x++) {
        if (x < image.width && y < image.height && near(image.at(x, y), color)) matches++;
    }
    return matches > 150;
}

bool insideEditor(int x, int y) {
    const float* p = RO64::GameEditor::WindowPosition;
    const float* s = RO64::GameEditor::WindowSize;
    return x >= int(p[0]) && x < int(p[0] + s[0]) && y >= int(p[1]) && y < int(p[1] + s[1]);
}

size_t litOutsideEditor(const Image& image) {
    size_t lit = 0;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            if (!insideEditor(x, y) && image.at(x, y) != 0) lit++;
        }
    }
    return lit;
}

TEST(GameEditorProgram, F1ShowsTheEditorOverTheDemoAndASecondF1RemovesIt) {
    test_support::ProgramWindow screen;
    ASSERT_TRUE(screen.displayOpen()) << "no X display";
    const fs::path folder = test_support::copy_program_folder("editor");
    test_support::ProgramProcess program(
        folder, {"--background", "--developer-mode", "--key-press", "120:F1", "--key-press", "600:F1", "demo.z64"});
    ASSERT_TRUE(program.started());

    const uint32_t title = activeTitleColor();
    std::optional<Image> withEditor;
    std::optional<Image> after;     // once the editor went again
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(200);
    while (Clock::now() < giveUp && program.running() && !after) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::optional<Image> image = screen.capture(program.pid(), "KestruneRecomp");
        if (!image) continue;
        const bool shown = titleShown(*image, title);
        if (!withEditor) {
            if (shown) withEditor = std::move(image);
        } else if (!shown) {
            after = std::move(image);
        }
    }
    program.stop();
    const std::string output = program.log();
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    ASSERT_TRUE(withEditor) << "the editor never showed\n" << output;
    EXPECT_TRUE(after) << "the second F1 left the editor up";
    ASSERT_GE(withEditor->width, int(RO64::GameEditor::WindowPosition[0] + RO64::GameEditor::WindowSize[0]));
    // The demo's picture goes on beside the editor: it fills the window's height, and its clear
    // colour is not black, so most of what the editor leaves free is lit.
    const size_t outside = size_t(withEditor->width) * size_t(withEditor->height) -
                           size_t(RO64::GameEditor::WindowSize[0] * RO64::GameEditor::WindowSize[1]);
    EXPECT_GT(litOutsideEditor(*withEditor), outside / 2);
    EXPECT_EQ(output.find("Game editor:"), std::string::npos) << output;
}

} // namespace
