// The in-game menu pages driven the way the renderer integration's glue drives them: its
// own ImGui context on a window, events through menu_handle_event first, one menu_draw
// per frame, the action and the edited settings copy handed back.
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/menu/ingame_menu_pages.h"
#include "launcher_fakes.h"
#include "sdl_fixtures.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

namespace {

class MenuHarness : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        set_launcher_services(fake_launcher_services(KESTRUNE_UI_FONT_FILE));
        window = SDL_CreateWindow("menu", 0, 0, 1280, 720, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, 0);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        context = ImGui::CreateContext();
        ImGui::SetCurrentContext(context);
        menu_reset_state();
        ImGui_ImplSDL2_InitForSDLRenderer(window);
        ImGui_ImplSDLRenderer_Init(renderer);
        live.msaa = 4;
        live.widescreen = true;
        copy = live;   // the glue copies the live settings when the menu opens
        menu_reset_bindings(copy);
        frame();
    }
    void TearDown() override {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        release_ui_fonts();
        ImGui::DestroyContext(context);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // One event as the glue routes it; returns whether the menu consumed it.
    bool send(const SDL_Event& event) {
        int out = 0;
        const bool consumed = menu_handle_event(event, copy, out);
        if (out) action = out;
        if (!consumed) ImGui_ImplSDL2_ProcessEvent(&event);
        return consumed;
    }
    static SDL_Event key_event(SDL_Scancode key, bool down, bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = key;
        event.key.keysym.sym = SDL_GetKeyFromScancode(key);
        return event;
    }
    static SDL_Event button_event(SDL_GameControllerButton button) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERBUTTONDOWN;
        event.cbutton.button = static_cast<Uint8>(button);
        return event;
    }
    // A key pressed for one frame and released in the next, as a person types it.
    bool press(SDL_Scancode key) {
        const bool consumed = send(key_event(key, true));
        frame();
        send(key_event(key, false));
        frame();
        return consumed;
    }
    void frame() {
        if (menu_prepare_frame(width, height)) {
            upload_ui_fonts();
        }
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, height);
        enter_activates_focused_item();
        ImGui::NewFrame();
        const int chosen = menu_draw(width, height, copy);
        if (chosen) action = chosen;
        ImGui::Render();
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
    }

    float width = 1280, height = 720;   // the output the menu is drawn for
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ImGuiContext* context = nullptr;
    Settings live;
    Settings copy;
    int action = 0;
};

// Every section either fits the page window or shows a scrollbar for what does not, at
// the output sizes of a 720-line and a 576-line window.
TEST_F(MenuHarness, EverySectionFitsItsFrameOrScrolls) {
    for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(1024, 576)}) {
        width = size.x;
        height = size.y;
        for (int section = MenuResume; section <= MenuAbout; ++section) {
            SCOPED_TRACE(std::to_string(int(size.y)) + " lines, section " + std::to_string(section));
            menu_select_section(section);
            for (int i = 0; i < 3; ++i) frame();
            ImGuiWindow* page = ImGui::FindWindowByName("##page");
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->ScrollMax.y <= 0 || page->ScrollbarY) << "hidden rows, no scrollbar";
            EXPECT_LE(page->ScrollMax.x, 0) << "cut off at the right";
        }
    }
}

TEST_F(MenuHarness, EscapeResumesButItsKeyRepeatDoesNot) {
    EXPECT_TRUE(send(key_event(SDL_SCANCODE_ESCAPE, true, true)) == false);
    EXPECT_EQ(action, 0);
    EXPECT_TRUE(press(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(action, menu_action_resume);
}

TEST_F(MenuHarness, ResumeButtonHasTheFocusWhenTheMenuOpens) {
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(action, menu_action_resume);
}

TEST_F(MenuHarness, SectionsWrapBothWays) {
    EXPECT_TRUE(send(button_event(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)));
    EXPECT_EQ(menu_section(), MenuAbout);
    frame();
    EXPECT_TRUE(press(SDL_SCANCODE_PAGEDOWN));
    EXPECT_EQ(menu_section(), MenuResume);
    send(key_event(SDL_SCANCODE_PAGEDOWN, true, true));   // held Page Down walks on
    send(key_event(SDL_SCANCODE_PAGEDOWN, true, true));
    EXPECT_EQ(menu_section(), MenuControls);
    EXPECT_EQ(action, 0);
}

TEST_F(MenuHarness, QuitAfterConfirmationReturnsTheEditedCopy) {
    // GRAPHICS: the focus moves onto its first item, the aspect ratio; switch it to 4:3.
    press(SDL_SCANCODE_PAGEDOWN);
    ASSERT_EQ(menu_section(), MenuGraphics);
    press(SDL_SCANCODE_RETURN);   // opens the combo
    press(SDL_SCANCODE_UP);
    press(SDL_SCANCODE_RETURN);   // picks "Original 4:3"
    EXPECT_FALSE(copy.widescreen);
    EXPECT_TRUE(live.widescreen) << "the menu edits its copy only";

    press(SDL_SCANCODE_PAGEUP);
    ASSERT_EQ(menu_section(), MenuResume);
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_DOWN);     // "Quit game"
    press(SDL_SCANCODE_RETURN);   // opens the confirmation with "Cancel" focused
    EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_FALSE(press(SDL_SCANCODE_ESCAPE)) << "Escape closes the popup, not the menu";
    EXPECT_EQ(action, 0);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));

    press(SDL_SCANCODE_RETURN);   // "Quit game" again
    press(SDL_SCANCODE_LEFT);     // from "Cancel" to "Quit"
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(action, menu_action_quit);
    EXPECT_FALSE(copy.widescreen);
}

TEST_F(MenuHarness, OpenTheLauncherAfterConfirmation) {
    press(SDL_SCANCODE_DOWN);     // "Open the launcher"
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_RETURN);   // "Cancel" has the focus: stays open
    EXPECT_EQ(action, 0);
    press(SDL_SCANCODE_RETURN);
    press(SDL_SCANCODE_LEFT);
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(action, menu_action_open_launcher);
}

TEST_F(MenuHarness, KeyboardCaptureBindsAnyKeyButEscapeAndF1) {
    menu_select_section(MenuControls);
    frame();
    LauncherUiState& state = menu_ui_state();
    state.capture_control = "CD";
    state.capture_device = 1;
    EXPECT_TRUE(send(key_event(SDL_SCANCODE_F1, true)));
    EXPECT_TRUE(state.capture_control.empty());
    EXPECT_EQ(copy.other_keys.at("key.CD"), "S") << "F1 binds nothing";
    EXPECT_EQ(action, 0);

    state.capture_control = "CD";
    EXPECT_TRUE(send(key_event(SDL_SCANCODE_ESCAPE, true)));
    EXPECT_EQ(action, 0) << "Escape ends the capture instead of resuming";

    state.capture_control = "CD";
    EXPECT_TRUE(send(key_event(SDL_SCANCODE_H, true)));
    EXPECT_TRUE(state.capture_control.empty());
    EXPECT_EQ(copy.other_keys.at("key.CD"), "H");
}

TEST_F(MenuHarness, ActivationKeysBindOnceWhenTheyEndAKeyCapture) {
    // The capture is started with Return on the cell and that Return is released while it
    // runs; Return and Space then bind once, and Return still activates the cell afterwards.
    menu_select_section(MenuControls);
    frame();
    press(SDL_SCANCODE_UP);       // onto the bindings table
    press(SDL_SCANCODE_RETURN);   // into it, onto its header row
    for (int row = 0; row < 8; ++row) press(SDL_SCANCODE_DOWN);   // the Keyboard cell of Start
    LauncherUiState& state = menu_ui_state();
    for (const auto& [key, name] : {std::pair{SDL_SCANCODE_RETURN, "Return"}, std::pair{SDL_SCANCODE_SPACE, "Space"}}) {
        SCOPED_TRACE(name);
        press(SDL_SCANCODE_RETURN);
        ASSERT_EQ(state.capture_control, "START");
        EXPECT_TRUE(press(key));
        EXPECT_TRUE(state.capture_control.empty());
        EXPECT_EQ(copy.other_keys.at("key.START"), name);
        press(SDL_SCANCODE_H);
        EXPECT_EQ(copy.other_keys.at("key.START"), name) << "the next key binds nothing";
        EXPECT_TRUE(state.capture_control.empty());
    }
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(state.capture_control, "START") << "Return still activates the cell after Space was bound";
    EXPECT_EQ(action, 0);
}

TEST_F(MenuHarness, GamepadCaptureIgnoresButtonsAndEscapeStillResumes) {
    menu_select_section(MenuControls);
    frame();
    LauncherUiState& state = menu_ui_state();
    state.capture_control = "A";
    state.capture_device = 2;
    state.capture_armed = true;
    EXPECT_TRUE(send(button_event(SDL_CONTROLLER_BUTTON_B)));
    EXPECT_EQ(action, 0);
    EXPECT_TRUE(send(button_event(SDL_CONTROLLER_BUTTON_BACK)));
    EXPECT_TRUE(state.capture_control.empty());
    state.capture_control = "A";
    EXPECT_TRUE(send(key_event(SDL_SCANCODE_ESCAPE, true)));
    EXPECT_EQ(action, menu_action_resume);
}

TEST_F(MenuHarness, EscapeClosesAnOpenComboFirstThenResumes) {
    press(SDL_SCANCODE_PAGEDOWN);
    ASSERT_EQ(menu_section(), MenuGraphics);
    press(SDL_SCANCODE_RETURN);   // opens the aspect ratio combo
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_FALSE(press(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(action, 0);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_TRUE(press(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(action, menu_action_resume);
}

TEST_F(MenuHarness, GamepadCaptureSkipsTheButtonThatStartedIt) {
    // The game window need not have the input focus for the controller to be read.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    {
        VirtualPad pad;
        ASSERT_NE(pad.controller(), nullptr) << SDL_GetError();
        menu_select_section(MenuControls);
        frame();
        LauncherUiState& state = menu_ui_state();
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
        state.capture_control = "CD";
        state.capture_device = 2;
        state.capture_armed = true;
        menu_capture_gamepad(pad.controller(), copy);
        EXPECT_EQ(state.capture_control, "CD") << "the A that started the capture is not taken";
        pad.button(SDL_CONTROLLER_BUTTON_A, false);
        menu_capture_gamepad(pad.controller(), copy);
        pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
        menu_capture_gamepad(pad.controller(), copy);
        EXPECT_EQ(state.capture_control, "CD") << "a held Back is never a binding";
        pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
        menu_capture_gamepad(pad.controller(), copy);
        EXPECT_TRUE(state.capture_control.empty());
        EXPECT_EQ(copy.other_keys.at("pad.CD"), "+lefttrigger");
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace
