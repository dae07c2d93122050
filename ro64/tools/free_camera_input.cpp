/*
 * Copies the mouse, two modifier keys and the GUI's claim on the mouse out of the current ImGui
 * context into one plain value.
 */
#include "ro64/tools/free_camera_input.h"

#include <SDL_scancode.h>
#include <imgui.h>

namespace RO64 {

std::optional<FreeCameraInput> freeCameraInputFromGui() {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos)) {
        return std::nullopt;
    }
    FreeCameraInput input;
    // The casts drop the fraction, so 10.7 becomes 10. The check above must come first: ImGui's
    // no-mouse position, -FLT_MAX, does not fit an int32_t.
    input.cursor = {int32_t(io.MousePos.x), int32_t(io.MousePos.y)};
    input.displaySize = {int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)};
    input.middleButton = io.MouseDown[ImGuiMouseButton_Middle];
    // This GUI version's SDL back end fills KeysDown by scancode.
    input.leftCtrl = io.KeysDown[SDL_SCANCODE_LCTRL];
    input.leftAlt = io.KeysDown[SDL_SCANCODE_LALT];
    input.guiWantsMouse = io.WantCaptureMouse;
    return input;
}

} // namespace RO64
