// The launcher: home focus moves, its key script, the canvas mapping, the page choices,
// the update tile's texts, and whole scripted runs in a window.
#include "frontend/src/launcher/binding_table_editor.h"
#include "frontend/src/launcher/launcher.h"
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_navigation.h"
#include "frontend/src/launcher/launcher_pages.h"
#include "frontend/src/launcher/launcher_status.h"
#include "frontend/src/launcher/setup_window.h"
#include "frontend/src/settings/data_folder.h"
#include "kestrune/build_config.h"
#include "launcher_fakes.h"
#include "sdl_fixtures.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

TEST(LauncherNavigation, FocusTablesFollowTheHomeLayout) {
    struct Move {
        int from;
        NavCommand direction;
        int to;
    };
    const Move moves[] = {
        {8, NavCommand::up, 5},     {8, NavCommand::left, 6},   {8, NavCommand::right, 8},  {8, NavCommand::down, 7},
        {7, NavCommand::up, 6},     {7, NavCommand::down, 7},   {7, NavCommand::left, 7},   {7, NavCommand::right, 7},
        {0, NavCommand::down, 3},   {3, NavCommand::down, 6},   {6, NavCommand::down, 7},   {6, NavCommand::right, 8},
        {2, NavCommand::right, 2},  {4, NavCommand::up, 1},     {5, NavCommand::down, 8},   {1, NavCommand::activate, 1},
    };
    for (const Move& move : moves)
        EXPECT_EQ(move_home_focus(move.from, move.direction), move.to) << "from " << move.from;
}

TEST(LauncherNavigation, KeysButtonsAndStickMapToCommands) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.repeat = 1;
    const std::pair<SDL_Scancode, NavCommand> keys[] = {
        {SDL_SCANCODE_RETURN, NavCommand::activate}, {SDL_SCANCODE_KP_ENTER, NavCommand::activate},
        {SDL_SCANCODE_SPACE, NavCommand::activate},  {SDL_SCANCODE_BACKSPACE, NavCommand::back},
        {SDL_SCANCODE_ESCAPE, NavCommand::back},     {SDL_SCANCODE_LEFT, NavCommand::left},
        {SDL_SCANCODE_F1, NavCommand::none}};
    for (const auto& [scancode, command] : keys) {
        key.key.keysym.scancode = scancode;
        EXPECT_EQ(nav_command_for(key), command) << scancode;
    }
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    button.cbutton.button = SDL_CONTROLLER_BUTTON_START;
    EXPECT_EQ(nav_command_for(button), NavCommand::activate);
    button.type = SDL_CONTROLLERBUTTONUP;
    EXPECT_EQ(nav_command_for(button), NavCommand::none);

    EXPECT_EQ(stick_command(30000, -20001), NavCommand::up);
    EXPECT_EQ(stick_command(-30000, 20000), NavCommand::left);
    EXPECT_EQ(stick_command(20000, 0), NavCommand::none);
}

TEST(LauncherNavigation, ScriptSkipsEmptyPiecesAndKnowsItsNames) {
    EXPECT_EQ(parse_launcher_script(",right,,ok,"), (std::vector<std::string>{"right", "ok"}));
    EXPECT_TRUE(parse_launcher_script("").empty());
    EXPECT_EQ(script_scancode("ok"), SDL_SCANCODE_RETURN);
    EXPECT_EQ(script_scancode("back"), SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(script_scancode("OK").has_value());
}

TEST(LauncherLook, CanvasMappingKeepsSixteenByNineCentred) {
    LauncherUiState state;
    set_canvas_mapping(state, 1920, 1080);
    EXPECT_FLOAT_EQ(state.scale, 1.2f);
    EXPECT_NEAR(state.offset_x, 0.0f, 0.01f);
    EXPECT_NEAR(state.offset_y, 0.0f, 0.01f);
    set_canvas_mapping(state, 1920, 1200);
    EXPECT_FLOAT_EQ(state.scale, 1.2f);
    EXPECT_NEAR(state.offset_y, 60.0f, 0.01f);
}

TEST(LauncherPages, GraphicsChoicesReadAndWriteTheSettings) {
    const std::vector<std::string> entries = resolution_entries(1080);
    EXPECT_EQ(entries[0], "Automatic (follow window)");
    EXPECT_EQ(entries[1], "720p");
    EXPECT_EQ(entries[2], "1080p");
    EXPECT_EQ(entries[3], "1440p  (above display, supersampled)");
    EXPECT_EQ(resolution_index(900), 0);
    EXPECT_EQ(resolution_index(1440), 3);
    for (auto [msaa, index] : std::vector<std::pair<int, int>>{{1, 0}, {16, 0}, {2, 1}, {4, 2}, {8, 3}})
        EXPECT_EQ(msaa_index(msaa), index) << msaa;
    EXPECT_EQ(msaa_for_index(3), 8);
    EXPECT_EQ(msaa_for_index(0), 0);

    Settings settings;
    EXPECT_EQ(upscale2d_index(settings), 1);
    EXPECT_EQ(filtering_index(settings), 0);
    EXPECT_TRUE(settings.other_keys.empty()) << "reading a key never creates it";
    settings.other_keys["upscale2d"] = "-3";
    EXPECT_EQ(upscale2d_index(settings), 0);
    settings.other_keys["upscale2d"] = "9";
    EXPECT_EQ(upscale2d_index(settings), 2);
    settings.other_keys["three_point"] = "0";
    EXPECT_EQ(filtering_index(settings), 1);

    GpuChoice gone = render_gpu_choice({"A", "B"}, "Old GPU");
    EXPECT_EQ(gone.entries.back(), "Old GPU  (not on this system: automatic)");
    EXPECT_EQ(gone.selected, 3);
    GpuChoice twice = render_gpu_choice({"Same", "Same"}, "Same");
    EXPECT_EQ(twice.selected, 2) << "the last matching adapter";
    EXPECT_EQ(render_gpu_choice({"A"}, "").selected, 0);
}

TEST(LauncherPages, ControlsAudioAndCheatChoices) {
    Settings settings;
    EXPECT_EQ(keyboard_player_index(settings), 0);
    for (auto [text, index] : std::vector<std::pair<std::string, int>>{{"7", 3}, {"0", 0}, {"abc", 0}, {"3", 2}}) {
        settings.other_keys["keyboard_player"] = text;
        EXPECT_EQ(keyboard_player_index(settings), index) << text;
    }
    EXPECT_EQ(gamepads_line({}), "Gamepads: none connected");
    EXPECT_EQ(gamepads_line({"Pad A", "Pad B", ""}), "Gamepads: P1 Pad A,  P2 Pad B,  P3 gamepad");

    EXPECT_EQ(audio_device_index({"One", "Two", "One"}, "One"), 3);
    EXPECT_EQ(audio_device_index({"One"}, "Gone"), 0);

    settings.cheats = {"big_head", "no_music"};
    toggle_cheat(settings, "huge_head", true);
    EXPECT_EQ(settings.cheats, (std::set<std::string>{"huge_head", "no_music"}));
    toggle_cheat(settings, "big_head", true);
    EXPECT_EQ(settings.cheats, (std::set<std::string>{"big_head", "no_music"}));
    toggle_cheat(settings, "no_music", false);
    EXPECT_EQ(settings.cheats, (std::set<std::string>{"big_head"}));
}

TEST(LauncherPages, UpdateTileTexts) {
    Settings settings;
    UpdateStatus status;
    EXPECT_EQ(update_tile_title(0), "CHECK UPDATES");
    EXPECT_EQ(update_tile_title(3), "UPDATE AVAILABLE");
    EXPECT_EQ(update_tile_subtitle(status, settings, false, false), "");
    EXPECT_EQ(update_tile_subtitle(status, settings, false, true), "Yarrowgate installs updates");
    settings.other_keys["update_check"] = "0";
    EXPECT_FALSE(update_check_enabled(settings));
    EXPECT_EQ(update_tile_subtitle(status, settings, false, false), "Automatic check is off (ABOUT)");

    status.state = UpdateStateAvailable;
    status.latest = "v0.2.0";
    EXPECT_EQ(update_tile_subtitle(status, settings, true, false), "Select to install v0.2.0");
    EXPECT_EQ(update_tile_subtitle(status, settings, false, false), "Select to download v0.2.0 (GitHub)");

    status.state = UpdateStateFailed;
    status.error = std::string(43, 'e');   // "Could not check: " is 17 bytes: 60 in all
    const std::string cut = update_tile_subtitle(status, settings, false, false);
    EXPECT_EQ(cut.size(), 44u);
    EXPECT_EQ(cut, ("Could not check: " + std::string(24, 'e') + "..."));
}

TEST(LauncherStatus, RomStatusLine) {
    LauncherUiState state;
    Settings settings;
    refresh_rom_status(state, settings);
    EXPECT_FALSE(state.rom_verified);
    EXPECT_EQ(state.rom_status, "No ROM selected.");
    settings.rom = KESTRUNE_DEMO_ROM_FILE;
    refresh_rom_status(state, settings);
    EXPECT_TRUE(state.rom_verified) << state.rom_status;
    EXPECT_EQ(state.rom_status, "Verified: VXL Kestrune (USA), SHA-256 " +
                                    std::string(KESTRUNE_EXPECTED_ROM_SHA256).substr(0, 16) + "...");
    settings.rom = "/nonexistent/rom.z64";
    refresh_rom_status(state, settings);
    EXPECT_FALSE(state.rom_verified);
    EXPECT_FALSE(state.rom_status.empty());
}

// Whole launcher runs in a window, driven by KESTRUNE_LAUNCHER_SCRIPT.
class ScriptedLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("YARROWGATE_DATA", data.path.c_str(), 1);
        unsetenv("YARROWGATE");
        set_launcher_services(fake_launcher_services(KESTRUNE_UI_FONT_FILE));
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        settings.other_keys["update_check"] = "0";
    }
    void TearDown() override { SDL_Quit(); }

    int run(const std::string& script) {
        setenv("KESTRUNE_LAUNCHER_SCRIPT", script.c_str(), 1);
        return run_launcher(settings);
    }

    TempFolder data;
    Settings settings;
};

TEST_F(ScriptedLauncher, GraphicsMsaaChangeReachesTheSettingsFile) {
    // GRAPHICS (its first item takes the focus), three items down to Anti-aliasing, open
    // it, one entry down (MSAA 2x), pick, then back to home and quit.
    EXPECT_EQ(run("right,ok,down,down,down,ok,down,ok,back,back"), 1);
    EXPECT_EQ(settings.msaa, 2);
    const Settings saved = load_settings(data / "kestrune.ini");
    EXPECT_EQ(saved.msaa, 2);
    EXPECT_EQ(saved.other_keys.at("update_check"), "0");
}

TEST_F(ScriptedLauncher, OptionRowTogglesAndEscapeQuits) {
    EXPECT_EQ(run("down,,down,down,nonsense,ok,back"), 1);
    EXPECT_TRUE(settings.skip_launcher);
    EXPECT_TRUE(load_settings(data / "kestrune.ini").skip_launcher);
}

TEST_F(ScriptedLauncher, PlayWithAVerifiedRomStartsTheGame) {
    settings.rom = KESTRUNE_DEMO_ROM_FILE;
    EXPECT_EQ(run("ok"), 0);
    EXPECT_EQ(load_settings(data / "kestrune.ini").rom, std::filesystem::path(KESTRUNE_DEMO_ROM_FILE));
}

TEST_F(ScriptedLauncher, PlayWithoutARomOpensGameFilesInstead) {
    // PLAY opens GAME FILES with its notice; back returns home, back quits.
    EXPECT_EQ(run("ok,back,back"), 1);
    EXPECT_TRUE(settings.rom.empty());
}

namespace {
// A build that reports a few steps of progress and then ends as told.
class FakeSetupBuild : public SetupBuild {
public:
    FakeSetupBuild(bool succeed, int* snapshots) : succeed_(succeed), snapshots_(snapshots) {}
    bool start() override { return true; }
    SetupBuildSnapshot snapshot() override {
        const int n = ++*snapshots_;
        return {n / 6.0f, n >= 6, "Compiling " + std::to_string(n)};
    }
    bool finish(std::string& error) override {
        if (!succeed_) error = "the compiler stopped";
        return succeed_;
    }

private:
    bool succeed_;
    int* snapshots_;
};
} // namespace

TEST_F(ScriptedLauncher, SetupWindowShowsTheBuildUntilItEnds) {
    for (bool succeed : {true, false}) {
        int snapshots = 0;
        LauncherServices services = fake_launcher_services(KESTRUNE_UI_FONT_FILE);
        services.make_setup_build = [&](const std::filesystem::path&) {
            return std::make_unique<FakeSetupBuild>(succeed, &snapshots);
        };
        set_launcher_services(services);
        std::string error;
        EXPECT_EQ(run_setup_window(settings, error), succeed);
        EXPECT_EQ(snapshots, 6) << "one frame per snapshot until the build is done";
        if (succeed) EXPECT_TRUE(error.empty());
        else EXPECT_EQ(error, "The game files could not be prepared.\n\nthe compiler stopped");
    }
}

// Ctrl+C or closing the setup window does not stop the build (it cannot be); the request
// waits in SDL's queue for start-up, which then ends instead of starting the game.
TEST_F(ScriptedLauncher, AQuitDuringTheSetupWindowIsKeptForAfterTheBuild) {
    int snapshots = 0;
    LauncherServices services = fake_launcher_services(KESTRUNE_UI_FONT_FILE);
    services.make_setup_build = [&](const std::filesystem::path&) {
        return std::make_unique<FakeSetupBuild>(true, &snapshots);
    };
    set_launcher_services(services);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    std::string error;
    EXPECT_TRUE(run_setup_window(settings, error));
    EXPECT_EQ(snapshots, 6) << "the build went on to its end";
    SDL_PumpEvents();
    EXPECT_EQ(SDL_PeepEvents(&quit, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT), 1);
}

TEST(LauncherServicesTest, BindingEditorWorksOnTheBindingTable) {
    BindingTableEditor editor;
    std::map<std::string, std::string> keys = {{"key.CD", "H"}, {"deadzone", "30"}};
    editor.load_from(keys);
    EXPECT_EQ(editor.keyboard_binding_text("CD"), "H");
    EXPECT_EQ(editor.deadzone(), 30);
    editor.bind_key("CD", SDL_SCANCODE_J);
    editor.bind_gamepad_input("R", "+righttrigger");
    editor.store_into(keys);
    EXPECT_EQ(keys.at("key.CD"), "J");
    EXPECT_EQ(keys.at("pad.R"), "+righttrigger");
    EXPECT_EQ(keys.at("deadzone"), "30");
    editor.reset_to_defaults();
    EXPECT_EQ(editor.deadzone(), 15);
    EXPECT_EQ(editor.controls().size(), 18u);
    EXPECT_EQ(editor.controls().front().label, "Stick up");
}

TEST(LauncherServicesTest, CheatRowsComeFromTheCheatTable) {
    const std::vector<CheatPageRow> rows = default_launcher_services().cheat_rows();
    ASSERT_EQ(rows.size(), 22u);
    EXPECT_EQ(rows.back().id, "always_on_fire");
    EXPECT_EQ(rows.back().section, 1);
}

// The launcher driven pass by pass with events pushed into SDL's queue, as a person or a
// controller would make them.
class SteppedLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("YARROWGATE_DATA", data.path.c_str(), 1);
        unsetenv("YARROWGATE");
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");   // read pads without window focus
        set_launcher_services(fake_launcher_services(KESTRUNE_UI_FONT_FILE));
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        settings.other_keys["update_check"] = "0";
    }
    void TearDown() override {
        if (run) close_launcher(std::move(run));
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_Quit();
    }
    void open(int width = 1600, int height = 900) {
        LauncherOptions options;
        options.width = width;
        options.height = height;
        options.start_update_check = false;
        options.read_script = false;
        run = open_launcher(settings, options);
        ASSERT_TRUE(run);
        passes(2);
    }
    LauncherUiState& state() { return launcher_ui_state(*run); }
    bool passes(int n) {
        bool running = true;
        for (int i = 0; i < n; ++i) running = launcher_pass_uncapped(*run);
        return running;
    }
    void push_key(SDL_Scancode scancode, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.windowID = SDL_GetWindowID(state().window);
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        SDL_PushEvent(&event);
    }
    // A key pressed and released between two passes, then a few passes to settle.
    bool key(SDL_Scancode scancode, int settle = 3) {
        push_key(scancode, true);
        push_key(scancode, false);
        return passes(settle);
    }
    bool popup_open() {
        launcher_make_current(*run);
        return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    }

    TempFolder data;
    Settings settings;
    LauncherRunPtr run;
};

// Every page either fits its frame or shows a scrollbar for what does not, in the window
// of a 720-line and of a 576-line desktop's launcher.
TEST_F(SteppedLauncher, EveryPageFitsItsFrameOrScrolls) {
    for (const SDL_Point size : {SDL_Point{1280, 720}, SDL_Point{1024, 576}}) {
        if (run) close_launcher(std::move(run));
        open(size.x, size.y);
        for (int page = PageGraphics; page <= PageUpdate; ++page) {
            SCOPED_TRACE(std::to_string(size.y) + " lines, page " + std::to_string(page));
            state().page = page;
            passes(3);
            launcher_make_current(*run);
            ImGuiWindow* window = ImGui::FindWindowByName("##page");
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->ScrollMax.y <= 0 || window->ScrollbarY) << "hidden rows, no scrollbar";
            EXPECT_LE(window->ScrollMax.x, 0) << "cut off at the right";
        }
    }
}

// A combo box shows each of its entries whole: the CONTROLS page's choice of controllers
// was cut short at the width its column had.
TEST_F(SteppedLauncher, ComboBoxesAreWideEnoughForTheirLongestEntry) {
    open(1024, 576);
    launcher_make_current(*run);
    ImGui::SetCurrentFont(ui_font(28 * state().scale));   // the page font, outside a frame
    const float text = ImGui::CalcTextSize("Connected gamepads + keyboard").x;
    const float width = combo_width(400 * state().scale, {{"Player 1"}, {"Connected gamepads + keyboard"}});
    EXPECT_GE(width, text + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight());
    EXPECT_EQ(combo_width(400 * state().scale, {{"Player 1"}}), 400 * state().scale);
}

TEST_F(SteppedLauncher, EscapeClosesAnOpenComboBeforeItLeavesThePage) {
    open();
    state().selected = 1;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().page, PageGraphics);
    key(SDL_SCANCODE_RETURN);   // the aspect ratio combo, which has the focus
    ASSERT_TRUE(popup_open());
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(state().page, PageGraphics);
    EXPECT_FALSE(popup_open());
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(state().page, PageHome);
    EXPECT_FALSE(key(SDL_SCANCODE_ESCAPE)) << "Escape on the home page quits";
}

// Another window taking the focus (a dialog, or another program's window appearing) must
// not swallow a key that arrived in the same pass.
TEST_F(SteppedLauncher, AKeyInThePassThatLosesTheFocusStillCounts) {
    open();
    state().selected = 1;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().page, PageGraphics);
    key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(popup_open());
    push_key(SDL_SCANCODE_ESCAPE, true);
    push_key(SDL_SCANCODE_ESCAPE, false);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    focus.window.windowID = SDL_GetWindowID(state().window);
    SDL_PushEvent(&focus);
    passes(3);
    EXPECT_FALSE(popup_open());
    EXPECT_EQ(state().page, PageGraphics);
}

// The home focus follows the mouse when the mouse moves, not when the window appears or
// moves under a pointer that rests.
TEST_F(SteppedLauncher, TheHomeFocusFollowsTheMouseOnlyWhenItMoves) {
    // Other tests' windows come and go on the shared display, and the real pointer then
    // enters, leaves and moves over this window: only the test's own pointer events count.
    constexpr Uint32 kTestMouse = 0x7E57;
    SDL_SetEventFilter(
        [](void*, SDL_Event* event) -> int {
            if (event->type == SDL_MOUSEMOTION) return event->motion.which == kTestMouse;
            if (event->type == SDL_WINDOWEVENT &&
                (event->window.event == SDL_WINDOWEVENT_ENTER || event->window.event == SDL_WINDOWEVENT_LEAVE))
                return event->window.data1 == int(kTestMouse);
            return 1;
        },
        nullptr);
    open();
    const Uint32 window = SDL_GetWindowID(state().window);
    auto push_window_event = [&](SDL_WindowEventID id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = id;
        event.window.windowID = window;
        event.window.data1 = int(kTestMouse);
        SDL_PushEvent(&event);
    };
    auto push_motion = [&](int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window;
        event.motion.which = kTestMouse;
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
    };
    key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_RIGHT);
    ASSERT_EQ(state().selected, 2);
    // The window appears under the pointer, which rests over PLAY GAME.
    push_window_event(SDL_WINDOWEVENT_ENTER);
    push_motion(330, 400);
    passes(3);
    EXPECT_EQ(state().selected, 2);
    // The window moves; the pointer stays where it was on the screen.
    int x = 0, y = 0;
    SDL_GetWindowPosition(state().window, &x, &y);
    SDL_SetWindowPosition(state().window, x + 470, y);
    passes(3);
    EXPECT_EQ(state().selected, 2);
    // The pointer moves onto AUDIO (two motions in one pass, so that an enter or leave of
    // the real pointer on a shared display cannot come between them).
    push_motion(790, 600);
    push_motion(800, 600);
    passes(3);
    EXPECT_EQ(state().selected, 4);
}

// Once the renderer has the font texture, the atlas keeps neither its pixels nor a copy
// of the font file per baked size; the fonts still draw, and a new scale bakes again.
TEST_F(SteppedLauncher, TheAtlasKeepsNoPixelsOrFontCopiesAfterUpload) {
    open();
    launcher_make_current(*run);
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    auto nothing_kept = [&] {
        EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
        EXPECT_EQ(atlas.TexPixelsRGBA32, nullptr);
        EXPECT_EQ(atlas.ConfigData.Size, 0) << "the per-size copies of the font file";
        EXPECT_GT(atlas.Fonts.Size, 10);
    };
    nothing_kept();
    const float first = atlas.Fonts[0]->FontSize;
    SDL_SetWindowSize(state().window, 1024, 576);
    passes(3);
    launcher_make_current(*run);
    nothing_kept();
    EXPECT_LT(atlas.Fonts[0]->FontSize, first) << "baked again for the smaller canvas";
}

TEST_F(SteppedLauncher, KeyCaptureTakesAnyKeyButEscape) {
    open();
    state().selected = 2;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().page, PageControls);
    state().capture_control = "CD";
    state().capture_device = 1;
    key(SDL_SCANCODE_F1);
    EXPECT_TRUE(state().capture_control.empty());
    EXPECT_EQ(settings.other_keys.at("key.CD"), "F1");

    state().capture_control = "CD";
    EXPECT_TRUE(key(SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(state().capture_control.empty());
    EXPECT_EQ(state().page, PageControls) << "the Escape that cancels a capture does not leave the page";
    EXPECT_EQ(settings.other_keys.at("key.CD"), "F1");
}

TEST_F(SteppedLauncher, GamepadCaptureWaitsForTheButtonThatStartedIt) {
    VirtualPad pad;
    ASSERT_GE(pad.index(), 0) << SDL_GetError();
    open();
    ASSERT_NE(state().controller, nullptr) << "the launcher opens the first game controller";
    state().selected = 2;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().page, PageControls);
    // A on a Gamepad cell starts the capture while A is still held.
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    state().capture_control = "CD";
    state().capture_device = 2;
    state().capture_armed = true;
    passes(3);
    EXPECT_EQ(state().capture_control, "CD") << "the held A binds nothing";
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    passes(2);
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    passes(3);
    pad.button(SDL_CONTROLLER_BUTTON_Y, false);
    EXPECT_TRUE(state().capture_control.empty());
    EXPECT_EQ(settings.other_keys.at("pad.CD"), "y");

    // The controller's Back button cancels a capture.
    state().capture_control = "CR";
    state().capture_device = 2;
    state().capture_armed = true;
    passes(2);
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    passes(2);
    pad.button(SDL_CONTROLLER_BUTTON_BACK, false);
    passes(2);
    EXPECT_TRUE(state().capture_control.empty());
    EXPECT_EQ(settings.other_keys.at("pad.CR"), "b,+rightx");
    EXPECT_EQ(state().page, PageControls);
}

// The Controls page names the connected gamepads in every pass; with a virtual pad, whose
// mapping SDL makes up itself, those passes still leave nothing allocated behind them.
TEST_F(SteppedLauncher, TheControlsPageAllocatesNothingThatStaysPerPass) {
    VirtualPad pad;
    ASSERT_GE(pad.index(), 0) << SDL_GetError();
    open();
    state().selected = 2;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().page, PageControls);
    const int before = SDL_GetNumAllocations();
    passes(30);
    EXPECT_LE(SDL_GetNumAllocations(), before);
}

TEST_F(SteppedLauncher, LeftStickMovesTheHomeFocus) {
    VirtualPad pad;
    ASSERT_GE(pad.index(), 0) << SDL_GetError();
    open();
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    passes(1);
    EXPECT_EQ(state().selected, 1);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    SDL_Delay(230);
    passes(1);
    EXPECT_EQ(state().selected, 4);
}

TEST_F(SteppedLauncher, HeldDpadKeepsMovingThroughAPage) {
    VirtualPad pad;
    ASSERT_GE(pad.index(), 0) << SDL_GetError();
    open();
    state().selected = 1;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().page, PageGraphics);
    launcher_make_current(*run);
    ImGuiWindow* page = ImGui::FindWindowByName("##page");
    ASSERT_NE(page, nullptr);
    const ImGuiID first = page->GetID("Aspect ratio");
    const ImGuiID second = page->GetID("Display mode");
    EXPECT_EQ(ImGui::GetCurrentContext()->NavId, first);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    // Held well beyond the navigation's repeat delay, the focus walks on past the second item.
    for (int i = 0; i < 60; ++i) launcher_pass(*run);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    passes(2);
    launcher_make_current(*run);
    const ImGuiID now = ImGui::GetCurrentContext()->NavId;
    EXPECT_NE(now, first);
    EXPECT_NE(now, second);
}

TEST_F(SteppedLauncher, ActivationKeysBindOnceWhenTheyEndAKeyCapture) {
    // Return and Space also activate the focused cell; when one of them is the key being
    // bound it ends the capture and starts no new one, whether tapped within one pass (as
    // the script does) or held over several passes (as a person does).
    open();
    state().selected = 2;
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().page, PageControls);
    key(SDL_SCANCODE_UP);       // onto the bindings table
    key(SDL_SCANCODE_RETURN);   // into it, onto its header row
    for (int row = 0; row < 8; ++row) key(SDL_SCANCODE_DOWN);   // the Keyboard cell of Start
    struct Case {
        SDL_Scancode key;
        const char* name;
        bool held;
    };
    for (const Case& c : {Case{SDL_SCANCODE_RETURN, "Return", false}, Case{SDL_SCANCODE_SPACE, "Space", false},
                          Case{SDL_SCANCODE_RETURN, "Return", true}, Case{SDL_SCANCODE_SPACE, "Space", true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.held ? " held" : " tapped"));
        key(SDL_SCANCODE_RETURN);
        ASSERT_EQ(state().capture_control, "START") << "the cell keeps the focus when its binding changes";
        ASSERT_EQ(state().capture_device, 1);
        if (c.held) {
            push_key(c.key, true);
            passes(3);
            push_key(c.key, false);
            passes(3);
        } else {
            key(c.key);
        }
        EXPECT_TRUE(state().capture_control.empty()) << "the bound key ends the capture";
        EXPECT_EQ(settings.other_keys.at("key.START"), c.name);
        key(SDL_SCANCODE_H);
        EXPECT_EQ(settings.other_keys.at("key.START"), c.name) << "the next key binds nothing";
        EXPECT_TRUE(state().capture_control.empty());
        EXPECT_EQ(state().page, PageControls);
    }
    // The Escape that cancels a capture leaves the focus on the cell as well.
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(state().capture_control, "START");
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(state().capture_control.empty());
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(state().capture_control, "START");
    EXPECT_EQ(settings.other_keys.at("key.START"), "Space");
}
