#include "ro64/hle/presets/draw_call_library_window.h"

#include <imgui.h>

namespace RO64 {

void DrawCallLibraryWindow::openWithKey(const DrawCallKey& key) {
    editedPreset.filter = key;
    editedPreset.mask.otherModeL = 0xFFFFFFFF;
    editedPreset.mask.otherModeH = 0xFFFFFFFF;
    editedPreset.mask.geometryMode = 0xFFFFFFFF;
    editedPreset.mask.attribute = ~uint64_t(0);
    open = true;
    if (ImGui::GetCurrentContext() != nullptr) {
        // By name, so that it works before the window was first drawn in this frame.
        ImGui::SetWindowCollapsed(Title, false);
        ImGui::SetWindowFocus(Title);
    }
}

} // namespace RO64
