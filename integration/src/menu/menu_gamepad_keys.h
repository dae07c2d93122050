// The gamepad keys of the in-game menu: what the menu's events left held, kept between
// frames because ImGui's navigation inputs are read afresh every frame.
#pragma once

#include <SDL2/SDL_events.h>

#include <array>

enum class MenuGamepadKey : int {
    FaceDown, FaceRight, FaceLeft, FaceUp,
    DpadUp, DpadDown, DpadLeft, DpadRight,
    LStickLeft, LStickRight, LStickUp, LStickDown,
    Count
};

struct MenuGamepadKeyState {
    bool down = false;
    float analog = 0.0f;  // 0 to 1 toward the key's side; 1 or 0 for a button
};

class MenuGamepadKeys {
public:
    // Takes a controller button or left-stick event; false for any other event (which then
    // belongs to ImGui's platform backend). Other buttons and axes are taken and ignored.
    bool take(const SDL_Event& event);
    const MenuGamepadKeyState& operator[](MenuGamepadKey key) const { return keys_[static_cast<int>(key)]; }
    void clear() { keys_ = {}; }
    // Writes the held keys into ImGui's navigation inputs of the current context.
    void fill_nav_inputs() const;

private:
    void axis(MenuGamepadKey negative, MenuGamepadKey positive, int value);

    std::array<MenuGamepadKeyState, static_cast<size_t>(MenuGamepadKey::Count)> keys_{};
};
