/*
 * Turns SDL controller events into a table of held keys and copies that table into ImGui's
 * navigation inputs. take() updates the table as events arrive, and fill_nav_inputs() must run for
 * each drawn frame, after the platform backend's new-frame call and before ImGui::NewFrame.
 */
#include "integration/src/menu/menu_gamepad_keys.h"

#include <imgui.h>

#include <algorithm>

namespace {

MenuGamepadKey button_key(int button, bool& known) {
    known = true;
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return MenuGamepadKey::FaceDown;
    case SDL_CONTROLLER_BUTTON_B: return MenuGamepadKey::FaceRight;
    case SDL_CONTROLLER_BUTTON_X: return MenuGamepadKey::FaceLeft;
    case SDL_CONTROLLER_BUTTON_Y: return MenuGamepadKey::FaceUp;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return MenuGamepadKey::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return MenuGamepadKey::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return MenuGamepadKey::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return MenuGamepadKey::DpadRight;
    default: known = false; return MenuGamepadKey::Count;
    }
}

} // namespace

bool MenuGamepadKeys::take(const SDL_Event& event) {
    switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        bool known = false;
        const MenuGamepadKey key = button_key(event.cbutton.button, known);
        if (known) {
            const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
            keys_[static_cast<int>(key)] = {down, down ? 1.0f : 0.0f};
        }
        // Buttons without a key are taken as well, so they do not travel on to the ImGui backend.
        return true;
    }
    case SDL_CONTROLLERAXISMOTION:
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            axis(MenuGamepadKey::LStickLeft, MenuGamepadKey::LStickRight, event.caxis.value);
        else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            axis(MenuGamepadKey::LStickUp, MenuGamepadKey::LStickDown, event.caxis.value);
        return true;
    default:
        return false;
    }
}

void MenuGamepadKeys::axis(MenuGamepadKey negative, MenuGamepadKey positive, int value) {
    // SDL's lowest value, -32768, would come out slightly below -1 without the clamp.
    const float deflection = std::clamp(static_cast<float>(value) / 32767.0f, -1.0f, 1.0f);
    // Both directions are written each time, so moving the stick across releases the opposite key.
    // A value of -20000 gives about 0.61 to the negative key, which counts as down, and 0 to the
    // positive one.
    const float toward_negative = std::max(-deflection, 0.0f), toward_positive = std::max(deflection, 0.0f);
    keys_[static_cast<int>(negative)] = {toward_negative > 0.5f, toward_negative};
    keys_[static_cast<int>(positive)] = {toward_positive > 0.5f, toward_positive};
}

void MenuGamepadKeys::fill_nav_inputs() const {
    // Paired with keys_ by position, so it must keep the order of MenuGamepadKey and have an entry
    // for each key.
    static constexpr ImGuiNavInput_ nav[] = {
        ImGuiNavInput_Activate,  ImGuiNavInput_Cancel,     ImGuiNavInput_Menu,      ImGuiNavInput_Input,
        ImGuiNavInput_DpadUp,    ImGuiNavInput_DpadDown,   ImGuiNavInput_DpadLeft,  ImGuiNavInput_DpadRight,
        ImGuiNavInput_LStickLeft, ImGuiNavInput_LStickRight, ImGuiNavInput_LStickUp, ImGuiNavInput_LStickDown,
    };
    ImGuiIO& io = ImGui::GetIO();
    // Starts from zero so that a released key leaves nothing behind from the last frame.
    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);
    // A stick counts for navigation only once it is pressed; then with its deflection.
    for (size_t i = 0; i < keys_.size(); i++) io.NavInputs[nav[i]] = keys_[i].down ? keys_[i].analog : 0.0f;
    // ImGui ignores gamepad navigation unless this flag is set.
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
}
