// SDL for front-end tests: the game-controller subsystem with virtual joysticks, so that
// bindings and player slots are driven by real SDL controller state.
#pragma once

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

class SdlControllers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

// A virtual game controller: 6 axes, 21 buttons, as the program attaches them.
class VirtualPad {
public:
    VirtualPad() {
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
        if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
        if (index_ >= 0) controller_ = SDL_GameControllerOpen(index_);
    }
    ~VirtualPad() {
        if (controller_) SDL_GameControllerClose(controller_);
        if (joystick_) SDL_JoystickClose(joystick_);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    int index() const { return index_; }
    SDL_Joystick* joystick() const { return joystick_; }
    SDL_GameController* controller() const { return controller_; }

    // Sets the controller's axis value; a trigger (0 to 32767 for the controller) comes
    // from the whole range of the joystick axis behind it.
    void axis(SDL_GameControllerAxis a, int value) {
        const bool trigger = a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        const int raw = trigger ? 2 * value - 32768 : value;
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(raw < -32768 ? -32768 : raw > 32767 ? 32767 : raw));
        SDL_GameControllerUpdate();
    }
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    SDL_GameController* controller_ = nullptr;
};

// An axis value for a fraction of full deflection.
inline int axis_value(double fraction) { return static_cast<int>(fraction * 32767.0 + (fraction < 0 ? -0.5 : 0.5)); }

#include "frontend/src/input/held_keys.h"

// A keyboard of the test's own in place of SDL's keyboard state.
class FakeKeyboard {
public:
    FakeKeyboard() {
        release_all();
        set_keyboard_state_source(&state);
    }
    ~FakeKeyboard() { set_keyboard_state_source(nullptr); }
    FakeKeyboard(const FakeKeyboard&) = delete;
    FakeKeyboard& operator=(const FakeKeyboard&) = delete;

    static void hold(SDL_Scancode key, bool down) { keys()[key] = down ? 1 : 0; }
    static void release_all() {
        for (int i = 0; i < SDL_NUM_SCANCODES; ++i) keys()[i] = 0;
    }

private:
    static Uint8* keys() {
        static Uint8 table[SDL_NUM_SCANCODES];
        return table;
    }
    static const Uint8* state(int* count) {
        if (count) *count = SDL_NUM_SCANCODES;
        return keys();
    }
};
