// The inspector's input queue on a GUI context of the test's own: what a frame sees of the
// events queued since the last one.
#include "ro64/tools/inspector/inspector_input.h"

#include <gtest/gtest.h>

#include <mutex>

#include "imgui.h"
#include "platform/gui_lock.h"

namespace {

using RO64::InspectorInput;

// Gives each test an empty queue and a private GUI context, which is current only while frame()
// applies the queue.
class InspectorInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard lock(platform::gui_lock());
        // Saved before CreateContext, which makes the new context current if there was none;
        // TearDown puts this one back.
        previous = ImGui::GetCurrentContext();
        context = ImGui::CreateContext();
    }
    void TearDown() override {
        std::lock_guard lock(platform::gui_lock());
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }

    // Applies the queue to the context's input record and returns it.
    const ImGuiIO& frame() {
        // The current context is shared by the process, so the switch to the test's context and
        // back happens under the lock.
        std::lock_guard lock(platform::gui_lock());
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        input.apply(io);
        ImGui::SetCurrentContext(previous);
        // The reference points into the context, so it stays valid after the switch back. Each
        // call returns the same record: check its values before calling frame() again.
        return io;
    }

    static SDL_Event key(Uint32 type, SDL_Scancode scancode, Uint16 mod = 0) {
        SDL_Event event = {};
        event.type = type;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        return event;
    }
    static SDL_Event motion(int x, int y) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return event;
    }
    static SDL_Event button(Uint32 type, Uint8 which) {
        SDL_Event event = {};
        event.type = type;
        // The parameter is the button number; SDL's own field called which is the mouse's id and
        // stays 0.
        event.button.button = which;
        // Clicks carry a position too, different from those the tests use for motion.
        event.button.x = 5;
        event.button.y = 6;
        return event;
    }

    ImGuiContext* previous = nullptr;
    ImGuiContext* context = nullptr;
    InspectorInput input;
};

TEST_F(InspectorInputTest, EventsReachTheFrameAsKeysMouseAndText) {
    SDL_Event outOfRange = key(SDL_KEYDOWN, SDL_SCANCODE_A);
    outOfRange.key.keysym.scancode = SDL_Scancode(9999);  // no such key: ignored
    input.handleEvent(outOfRange);
    // The modifiers come from the event's mod field; no Ctrl or Shift key event is sent.
    input.handleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL | KMOD_LSHIFT));
    input.handleEvent(motion(10, 20));
    input.handleEvent(motion(30, 40));
    input.handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -3;
    input.handleEvent(wheel);
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    // The rest of the event is zero, so the text is a terminated string of one character.
    text.text.text[0] = 'q';
    input.handleEvent(text);

    const ImGuiIO& io = frame();
    EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_A]);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.KeyShift);
    EXPECT_FALSE(io.KeyAlt);
    // The GUI counts the right button as 1, while SDL_BUTTON_RIGHT is 3.
    EXPECT_TRUE(io.MouseDown[1]);
    // The click was queued after both motions, so its position (5, 6) replaces (30, 40).
    EXPECT_EQ(io.MousePos.x, 5.0f);
    EXPECT_EQ(io.MousePos.y, 6.0f);
    // The wheel moved by -3, but the frame gets one step in that direction.
    EXPECT_EQ(io.MouseWheel, -1.0f);
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 'q');
}

TEST_F(InspectorInputTest, APressAndReleaseBetweenFramesIsSeenForOneFrame) {
    // Both pairs are complete before the first frame. Applying them at once would leave the key
    // and button up and lose the click, so the release has to wait for the second frame.
    input.handleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_F4));
    input.handleEvent(key(SDL_KEYUP, SDL_SCANCODE_F4));
    input.handleEvent(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    input.handleEvent(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    const ImGuiIO& pressed = frame();
    EXPECT_TRUE(pressed.KeysDown[SDL_SCANCODE_F4]);
    EXPECT_TRUE(pressed.MouseDown[0]);
    const ImGuiIO& released = frame();
    EXPECT_FALSE(released.KeysDown[SDL_SCANCODE_F4]);
    EXPECT_FALSE(released.MouseDown[0]);
}

TEST_F(InspectorInputTest, WithoutFramesTheQueueStaysBounded) {
    // Motion replaces motion: any number of moves keep a key press behind them.
    input.handleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_F4));
    for (int i = 0; i < 5000; i++) {
        input.handleEvent(motion(i % 640, i % 480));
    }
    const ImGuiIO& moved = frame();
    EXPECT_TRUE(moved.KeysDown[SDL_SCANCODE_F4]);
    // The last move has i = 4999, and 4999 % 640 is 519: the newest position is the one kept.
    EXPECT_EQ(moved.MousePos.x, float(4999 % 640));

    // Past the limit the queue starts again, and so does the keyboard: nothing stays held
    // whose release may have been dropped.
    for (size_t i = 0; i < InspectorInput::MaxQueued + 10; i++) {
        input.handleEvent(key(i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP, SDL_SCANCODE_B));
    }
    // F4 was down in the frame before and no release was ever sent, so it can only be up because
    // the overflow cleared the keyboard.
    EXPECT_FALSE(frame().KeysDown[SDL_SCANCODE_F4]);
}

} // namespace
