// The in-game menu over the game: SDL events pushed into the queue and a virtual game
// controller open and close it, and a renderer on lavapipe (validation layer on) presents it
// into an offscreen swap chain whose pixels are read back.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/src/launcher/launcher_services.h"
#include "integration/src/context/ro64_context.h"
#include "integration/src/menu/ingame_menu.h"
#include "integration/src/menu/ingame_menu_state.h"
#include "rhi/vulkan/vulkan_debug_messages.h"
#include "tests/frontend/sdl_fixtures.h"
#include "tests/rhi/vulkan_test_device.h"
#include "tests/support/offscreen_swap_chain/offscreen_swap_chain.h"
#include "tests/support/test_rdram.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// SDL, the game window and the menu on it live for the whole process, as in the program.
SDL_Window* game_window = nullptr;

class MenuWorld : public ::testing::Environment {
public:
    void SetUp() override {
        // The hidden window may not have the keyboard focus (tests share one X server).
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        game_window = SDL_CreateWindow("menu", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
        ASSERT_NE(game_window, nullptr) << SDL_GetError();
        LauncherServices services = default_launcher_services();
        services.font_file = KESTRUNE_TEST_UI_FONT;
        set_launcher_services(std::move(services));
        init_ingame_menu(game_window);
    }
};
const auto* const world = ::testing::AddGlobalTestEnvironment(new MenuWorld);

struct Harness {
    guestos::ViRegisters vi;
    std::vector<uint8_t> rom = std::vector<uint8_t>(4096, 0);
    RunOptions options;
    std::atomic<uint8_t> videoSettingsChanged{0};
    std::atomic<uint8_t> widescreenChanged{0};
};
Harness* harness = nullptr;

RO64ContextServices harness_services() {
    RO64ContextServices s;
    s.viRegisters = [] { return static_cast<const guestos::ViRegisters*>(&harness->vi); };
    s.rom = [] { return std::span<const uint8_t>(harness->rom); };
    s.liveProcesses = [] { return 1u; };
    s.peakProcesses = [] { return 1u; };
    s.pollCount = [] { return 0u; };
    s.takeDueDisplayListDump = [] { return std::string(); };
    s.menuOpen = ingame_menu_open;
    s.menuRenderDevice = set_menu_render_device;
    s.options = &harness->options;
    s.videoSettingsChanged = &harness->videoSettingsChanged;
    s.widescreenChanged = &harness->widescreenChanged;
    s.rdramSize = size_t(512) << 20;
    s.seams.swapChainFactory = [](rhi::RenderDevice* device, rhi::RenderCommandQueue* queue,
                                  const rhi::RenderSwapChainDesc& desc) -> std::unique_ptr<rhi::RenderSwapChain> {
        return std::make_unique<rhi_test::OffscreenSwapChain>(device, queue, desc, kWidth, kHeight);
    };
    return s;
}

SDL_Event key_down(SDL_Scancode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(game_window);
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = key;
    event.key.keysym.sym = SDL_GetKeyFromScancode(key);
    return event;
}

SDL_Event axis_motion(SDL_GameControllerAxis axis, int value) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.axis = static_cast<Uint8>(axis);
    event.caxis.value = static_cast<Sint16>(value);
    return event;
}

// One pass of the main loop: every queued event through the menu's filter. Returns whether
// the filter took the last event of the given type.
bool pump(uint32_t type) {
    Settings live;
    bool taken = false;
    for (SDL_Event event; SDL_PollEvent(&event);) {
        const bool consumed = ingame_menu_handle_event(event, live);
        if (event.type == type) taken = consumed;
    }
    return taken;
}

bool push(SDL_Event event) {
    SDL_PushEvent(&event);
    return pump(event.type);
}

// SDL holds back the release of a Guide press shorter than a quarter second (and the presses
// after it) as a stray tap; a real press lasts longer.
void release_guide_after_hold(int button, bool down) {
    if (button == SDL_CONTROLLER_BUTTON_GUIDE && !down) SDL_Delay(260);
}

uint8_t channel(uint32_t argb, int shift) { return static_cast<uint8_t>(argb >> shift); }

class IngameMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        rhi_test::useSoftwareDriverWithValidation(environment);
        rhi::setVulkanDebugMessageCallback(&rhi_test::ValidationMessages::collect, nullptr);
        harness = &state;
        state.vi.status = 0x3216;
        state.vi.origin = 0x300280;
        state.vi.width = 320;
        state.vi.h_start = 0x006C02EC;
        state.options.present_blocking = 1;
        set_menu_window_size(kWidth, kHeight);
        pump(0);
    }
    void TearDown() override {
        closeMenu();
        // The renderer's end runs the menu's deinit hook: the next test starts without one.
        if (context) context->shutdown();
        context.reset();
        for (const std::string& message : rhi_test::ValidationMessages::instance().take())
            ADD_FAILURE() << "Vulkan validation: " << message;
        rhi::setVulkanDebugMessageCallback(nullptr, nullptr);
        environment.restore();
        harness = nullptr;
    }

    void startRenderer() {
        context = std::make_unique<RO64Context>(rdram.base(), guestos::WindowHandle{}, harness_services());
        ASSERT_TRUE(context->valid());
    }
    rhi_test::OffscreenSwapChain& swapChain() {
        return static_cast<rhi_test::OffscreenSwapChain&>(*context->application().swapChain);
    }
    // One retrace; returns the frame it presented.
    rhi_test::OffscreenSwapChain::PresentRecord retrace() {
        const size_t before = swapChain().presentCount();
        // A new framebuffer each retrace, so that the game presents with the menu closed too.
        state.vi.origin ^= 0x1000;
        context->update_screen();
        EXPECT_TRUE(swapChain().waitForPresents(before + 1));
        return swapChain().records().back();
    }
    void closeMenu() {
        if (!ingame_menu_open()) return;
        push(key_down(SDL_SCANCODE_F1));
        ingame_menu_poll_close();
        clear_menu_pause_request();
    }

    rhi_test::ScopedEnvironment environment;
    test_support::TestRdram rdram;
    Harness state;
    std::unique_ptr<RO64Context> context;
    FakeKeyboard keyboard;
};

TEST_F(IngameMenuTest, BeforeTheRendererIsSetNothingIsConsumed) {
    VirtualPad pad;
    EXPECT_FALSE(push(key_down(SDL_SCANCODE_F1)));
    EXPECT_FALSE(push(key_down(SDL_SCANCODE_ESCAPE)));
    pad.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    EXPECT_FALSE(pump(SDL_CONTROLLERBUTTONDOWN));
    EXPECT_FALSE(ingame_menu_open());
    EXPECT_FALSE(menu_pause_requested());
    EXPECT_EQ(ingame_menu_poll_close().action, MenuAction::none);
}

// Each step: a key pushed or a controller button changed on the virtual pad, whether the
// menu took it, whether the menu is open after it, and the action the next poll returns.
struct TriggerStep {
    int key;     // scancode, or -1 for a button
    int button;  // controller button when key is -1
    bool down;
    bool consumed;
    bool open_after;
    MenuAction action;
};
struct TriggerCase {
    const char* name;
    std::vector<TriggerStep> steps;
};

TEST_F(IngameMenuTest, TriggersOpenAndClose) {
    constexpr int kBack = SDL_CONTROLLER_BUTTON_BACK, kStart = SDL_CONTROLLER_BUTTON_START,
                  kGuide = SDL_CONTROLLER_BUTTON_GUIDE;
    constexpr MenuAction none = MenuAction::none, resume = MenuAction::resume;
    const TriggerCase cases[] = {
        {"escape opens and does not close",
         {{SDL_SCANCODE_ESCAPE, 0, true, true, true, none}, {SDL_SCANCODE_F1, 0, true, true, false, resume}}},
        {"F1 opens and closes",
         {{SDL_SCANCODE_F1, 0, true, true, true, none}, {SDL_SCANCODE_F1, 0, true, true, false, resume}}},
        {"another key does nothing", {{SDL_SCANCODE_A, 0, true, false, false, none}}},
        {"Start alone does nothing", {{-1, kStart, true, false, false, none}, {-1, kStart, false, false, false, none}}},
        {"Back then Start opens",
         {{-1, kBack, true, false, false, none},
          {-1, kStart, true, true, true, none},
          {-1, kStart, false, true, true, none},
          {-1, kBack, false, true, true, none},
          {-1, kGuide, true, true, false, resume},
          {-1, kGuide, false, false, false, none}}},
        {"Start then Back opens",
         {{-1, kStart, true, false, false, none},
          {-1, kBack, true, true, true, none},
          {-1, kBack, false, true, true, none},
          {-1, kStart, false, true, true, none},
          {SDL_SCANCODE_F1, 0, true, true, false, resume}}},
        {"Guide opens and closes",
         {{-1, kGuide, true, true, true, none},
          {-1, kGuide, false, true, true, none},
          {-1, kGuide, true, true, false, resume},
          {-1, kGuide, false, false, false, none}}},
    };
    startRenderer();
    VirtualPad pad;
    ASSERT_NE(pad.controller(), nullptr);
    pump(0);
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE("step " + std::to_string(i));
            const TriggerStep& step = c.steps[i];
            bool consumed;
            if (step.key >= 0) {
                consumed = push(key_down(static_cast<SDL_Scancode>(step.key)));
            } else {
                release_guide_after_hold(step.button, step.down);
                pad.button(static_cast<SDL_GameControllerButton>(step.button), step.down);
                consumed = pump(step.down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP);
            }
            EXPECT_EQ(consumed, step.consumed);
            const MenuCloseResult result = ingame_menu_poll_close();
            EXPECT_EQ(result.action, step.action);
            EXPECT_EQ(ingame_menu_open(), step.open_after);
        }
        closeMenu();
    }
    // Opening raised the pause request; the main loop clears it.
    push(key_down(SDL_SCANCODE_F1));
    EXPECT_TRUE(menu_pause_requested());
    EXPECT_TRUE(clear_menu_pause_request());
    EXPECT_FALSE(clear_menu_pause_request());
    closeMenu();
}

TEST_F(IngameMenuTest, HeldInputStaysAwayFromTheGameUntilReleased) {
    startRenderer();
    VirtualPad pad;
    pump(0);

    // The key that closed the menu.
    FakeKeyboard::hold(SDL_SCANCODE_F1, true);
    push(key_down(SDL_SCANCODE_F1));
    ASSERT_TRUE(ingame_menu_open());
    EXPECT_TRUE(ingame_menu_blocks_input());
    push(key_down(SDL_SCANCODE_F1));
    EXPECT_EQ(ingame_menu_poll_close().action, MenuAction::resume);
    EXPECT_FALSE(ingame_menu_open());
    EXPECT_TRUE(ingame_menu_blocks_input());
    ingame_menu_poll_close();
    EXPECT_TRUE(ingame_menu_blocks_input());
    FakeKeyboard::hold(SDL_SCANCODE_F1, false);
    ingame_menu_poll_close();
    EXPECT_FALSE(ingame_menu_blocks_input());

    // A scripted key press, which SDL's keyboard state does not show.
    push(key_down(SDL_SCANCODE_F1));
    set_injected_key(SDL_SCANCODE_RETURN, true);
    push(key_down(SDL_SCANCODE_F1));
    ingame_menu_poll_close();
    ingame_menu_poll_close();
    EXPECT_TRUE(ingame_menu_blocks_input());
    set_injected_key(SDL_SCANCODE_RETURN, false);
    ingame_menu_poll_close();
    EXPECT_FALSE(ingame_menu_blocks_input());

    // The Guide button, then a stick: held beyond 12000, not at it.
    pad.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    pump(SDL_CONTROLLERBUTTONDOWN);
    release_guide_after_hold(SDL_CONTROLLER_BUTTON_GUIDE, false);
    pad.button(SDL_CONTROLLER_BUTTON_GUIDE, false);
    pump(SDL_CONTROLLERBUTTONUP);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -12001);
    pad.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    pump(SDL_CONTROLLERBUTTONDOWN);
    EXPECT_EQ(ingame_menu_poll_close().action, MenuAction::resume);
    release_guide_after_hold(SDL_CONTROLLER_BUTTON_GUIDE, false);
    pad.button(SDL_CONTROLLER_BUTTON_GUIDE, false);
    ingame_menu_poll_close();
    EXPECT_TRUE(ingame_menu_blocks_input());
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -12000);
    ingame_menu_poll_close();
    EXPECT_FALSE(ingame_menu_blocks_input());
    pump(0);
}

// The main loop asks the menu every pass, hundreds of times a second while it is open and
// while the closing input is held: those passes leave nothing allocated behind them, also
// with a game controller attached whose mapping SDL makes up itself.
TEST_F(IngameMenuTest, LoopPassesWithAControllerAttachedAllocateNothingThatStays) {
    startRenderer();
    VirtualPad pad;
    ASSERT_NE(pad.controller(), nullptr);
    pump(0);
    const auto passes = [] {
        for (int pass = 0; pass < 50; pass++) ingame_menu_poll_close();
    };

    push(key_down(SDL_SCANCODE_F1));
    ASSERT_TRUE(ingame_menu_open());
    ingame_menu_poll_close();
    int before = SDL_GetNumAllocations();
    passes();
    EXPECT_LE(SDL_GetNumAllocations(), before) << "while the menu is open";

    // Closed with the controller's button still held: the loop waits for its release.
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    push(key_down(SDL_SCANCODE_F1));
    EXPECT_EQ(ingame_menu_poll_close().action, MenuAction::resume);
    ASSERT_TRUE(ingame_menu_blocks_input());
    before = SDL_GetNumAllocations();
    passes();
    EXPECT_LE(SDL_GetNumAllocations(), before) << "while the closing input is held";
    EXPECT_TRUE(ingame_menu_blocks_input());
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    ingame_menu_poll_close();
    EXPECT_FALSE(ingame_menu_blocks_input());
    pump(0);
}

TEST_F(IngameMenuTest, StickDeflectionPressesBeyondHalf) {
    struct Case {
        SDL_GameControllerAxis axis;
        int value;
        MenuGamepadKey key;
        bool down;
        float analog;
        MenuGamepadKey other;  // the opposite side: released, 0
    };
    const Case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 16383, MenuGamepadKey::LStickRight, false, 16383 / 32767.0f, MenuGamepadKey::LStickLeft},
        {SDL_CONTROLLER_AXIS_LEFTX, 16384, MenuGamepadKey::LStickRight, true, 16384 / 32767.0f, MenuGamepadKey::LStickLeft},
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, MenuGamepadKey::LStickLeft, true, 1.0f, MenuGamepadKey::LStickRight},
        {SDL_CONTROLLER_AXIS_LEFTY, -16383, MenuGamepadKey::LStickUp, false, 16383 / 32767.0f, MenuGamepadKey::LStickDown},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, MenuGamepadKey::LStickDown, true, 1.0f, MenuGamepadKey::LStickUp},
        {SDL_CONTROLLER_AXIS_LEFTY, 0, MenuGamepadKey::LStickDown, false, 0.0f, MenuGamepadKey::LStickUp},
    };
    startRenderer();
    push(key_down(SDL_SCANCODE_F1));
    ASSERT_TRUE(ingame_menu_open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(push(axis_motion(c.axis, c.value)));
        const MenuGamepadKeyState key = ingame_menu_gamepad_key(c.key);
        EXPECT_EQ(key.down, c.down);
        EXPECT_FLOAT_EQ(key.analog, c.analog);
        EXPECT_FALSE(ingame_menu_gamepad_key(c.other).down);
        EXPECT_EQ(ingame_menu_gamepad_key(c.other).analog, 0.0f);
    }
    closeMenu();
}

TEST_F(IngameMenuTest, ControllerButtonsHoldTheirGamepadKeys) {
    struct Case {
        SDL_GameControllerButton button;
        MenuGamepadKey key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, MenuGamepadKey::FaceDown},     {SDL_CONTROLLER_BUTTON_X, MenuGamepadKey::FaceLeft},
        {SDL_CONTROLLER_BUTTON_Y, MenuGamepadKey::FaceUp},       {SDL_CONTROLLER_BUTTON_DPAD_UP, MenuGamepadKey::DpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, MenuGamepadKey::DpadDown}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, MenuGamepadKey::DpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, MenuGamepadKey::DpadRight},
    };
    startRenderer();
    VirtualPad pad;
    pump(0);
    push(key_down(SDL_SCANCODE_F1));
    ASSERT_TRUE(ingame_menu_open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        pad.button(c.button, true);
        EXPECT_TRUE(pump(SDL_CONTROLLERBUTTONDOWN));
        EXPECT_TRUE(ingame_menu_gamepad_key(c.key).down);
        EXPECT_EQ(ingame_menu_gamepad_key(c.key).analog, 1.0f);
        pad.button(c.button, false);
        EXPECT_TRUE(pump(SDL_CONTROLLERBUTTONUP));
        EXPECT_FALSE(ingame_menu_gamepad_key(c.key).down);
    }
    // A button without a key is taken from the game and holds nothing.
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_TRUE(pump(SDL_CONTROLLERBUTTONDOWN));
    for (int key = 0; key < static_cast<int>(MenuGamepadKey::Count); key++)
        EXPECT_FALSE(ingame_menu_gamepad_key(static_cast<MenuGamepadKey>(key)).down) << key;
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    // B belongs to the pages: it resumes the game.
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_TRUE(pump(SDL_CONTROLLERBUTTONDOWN));
    EXPECT_EQ(ingame_menu_poll_close().action, MenuAction::resume);
    pad.button(SDL_CONTROLLER_BUTTON_B, false);
    pump(0);
}

TEST_F(IngameMenuTest, PresentedFrameShowsTheMenuOverTheGame) {
    startRenderer();
    // Beside the page panel: the game's black darkened by the backdrop (4, 8, 24, 205).
    auto expect_backdrop = [](const rhi_test::OffscreenSwapChain::PresentRecord& frame, bool shown) {
        const uint32_t pixel = frame.pixel(20, 214);
        const int expected[3] = {shown ? 4 * 205 / 255 : 0, shown ? 8 * 205 / 255 : 0, shown ? 24 * 205 / 255 : 0};
        EXPECT_NEAR(channel(pixel, 16), expected[0], 2) << std::hex << pixel;
        EXPECT_NEAR(channel(pixel, 8), expected[1], 2) << std::hex << pixel;
        EXPECT_NEAR(channel(pixel, 0), expected[2], 2) << std::hex << pixel;
    };
    expect_backdrop(retrace(), false);

    const uint64_t before = ingame_menu_frame_info().frames;
    push(key_down(SDL_SCANCODE_ESCAPE));
    ASSERT_TRUE(ingame_menu_open());
    const rhi_test::OffscreenSwapChain::PresentRecord first = retrace();
    ASSERT_EQ(ingame_menu_frame_info().frames, before + 1);
    // The first frame after opening steps 1/60 s.
    EXPECT_FLOAT_EQ(ingame_menu_frame_info().delta_time, 1.0f / 60.0f);
    expect_backdrop(first, true);
    const rhi_test::OffscreenSwapChain::PresentRecord frame = retrace();
    expect_backdrop(frame, true);
    EXPECT_GT(ingame_menu_frame_info().delta_time, 0.0f);
    // The title's gold-to-orange letters fill header rows.
    int title_pixels = 0;
    for (uint32_t y = 60; y < 160; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            const uint32_t p = frame.pixel(x, y);
            if (channel(p, 16) > 230 && channel(p, 8) > 90 && channel(p, 0) < 100) title_pixels++;
        }
    }
    EXPECT_GT(title_pixels, 500);

    // A window that reads zero-sized skips the menu's frame.
    const uint64_t drawn = ingame_menu_frame_info().frames;
    set_menu_window_size(0, kHeight);
    expect_backdrop(retrace(), false);
    EXPECT_EQ(ingame_menu_frame_info().frames, drawn);
    set_menu_window_size(kWidth, kHeight);
    expect_backdrop(retrace(), true);

    closeMenu();
    expect_backdrop(retrace(), false);

    // Reopened: the first frame steps 1/60 s again.
    push(key_down(SDL_SCANCODE_F1));
    retrace();
    EXPECT_FLOAT_EQ(ingame_menu_frame_info().delta_time, 1.0f / 60.0f);
    closeMenu();
}

TEST_F(IngameMenuTest, ABackendFailureClosesTheMenuAndTheNextOpeningTriesAgain) {
    startRenderer();
    // A renderer on an interface the menu has no backend for.
    set_menu_render_device(&context->application(), false);
    testing::internal::CaptureStderr();
    push(key_down(SDL_SCANCODE_F1));
    ASSERT_TRUE(ingame_menu_open());
    const uint64_t before = ingame_menu_frame_info().frames;
    retrace();
    retrace();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ingame_menu_frame_info().frames, before);
    EXPECT_EQ(ingame_menu_poll_close().action, MenuAction::resume);
    EXPECT_FALSE(ingame_menu_open());
    const std::string message = "MENU renderer backend failed; menu closed\n";
    ASSERT_NE(log.find(message), std::string::npos) << log;
    EXPECT_EQ(log.find(message, log.find(message) + 1), std::string::npos) << log;

    set_menu_render_device(&context->application(), true);
    push(key_down(SDL_SCANCODE_F1));
    retrace();
    EXPECT_EQ(ingame_menu_frame_info().frames, before + 1);
}

} // namespace
