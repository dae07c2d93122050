/*
 * Checks that opening the draw call library window with a key records a preset for that key and
 * brings the window to the front. The key goes in first without a GUI context and then inside a
 * hand-built frame, where both focus and the collapsed state must change.
 */
#include "ro64/hle/presets/draw_call_library_window.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

namespace {

using namespace RO64;

TEST(DrawCallLibraryWindow, OpenWithKeyFocusesTheWindow) {
    DrawCallKey key;
    key.tmemHashes[0] = 0x1234;
    key.combineL = 7;

    DrawCallLibraryWindow window;
    EXPECT_TRUE(window.editedPreset.enabled);
    EXPECT_FALSE(window.open);
    EXPECT_EQ(window.inspector.newPresetPopup, "New preset name");
    EXPECT_EQ(window.inspector.deletePresetPopup, "Delete preset");
    window.openWithKey(key);  // no GUI context: the record alone changes
    EXPECT_TRUE(window.open);

    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // a test writes no imgui.ini into the working folder
    io.DisplaySize = ImVec2(640, 480);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Fetching the pixels builds the font atlas, which has to exist before NewFrame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::NewFrame();
    ImGui::SetNextWindowCollapsed(true);
    ImGui::Begin(DrawCallLibraryWindow::Title);
    ImGui::End();
    // Beginning a second window moves focus off the collapsed library window, so openWithKey has
    // to win it back.
    ImGui::Begin("Other");
    ImGui::End();
    window.openWithKey(key);
    ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
    ImGui::EndFrame();
    ASSERT_NE(focused, nullptr);
    EXPECT_STREQ(focused->Name, DrawCallLibraryWindow::Title);
    EXPECT_FALSE(focused->Collapsed);
    ImGui::DestroyContext(context);

    EXPECT_EQ(window.editedPreset.filter, key);
    EXPECT_EQ(window.editedPreset.mask, (DrawCallMask{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~uint64_t(0)}));
}

} // namespace
