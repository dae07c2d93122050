/*
 * Holds the one menu state shared by the threads, and the lock that guards it.
 */
#include "integration/src/menu/ingame_menu_state.h"

#include "platform/gui_lock.h"

#include <imgui.h>

IngameMenuState& ingame_menu_state() {
    static IngameMenuState state;
    return state;
}

// scoped_lock takes both mutexes without risk of deadlock. Neither is recursive, so code holding a
// MenuLock must not call the accessors below.
MenuLock::MenuLock() : lock_(platform::gui_lock(), ingame_menu_state().mutex) {
    if (ingame_menu_state().context) ImGui::SetCurrentContext(ingame_menu_state().context);
}

void set_menu_window_size(int width, int height) {
    ingame_menu_state().window_width = width;
    ingame_menu_state().window_height = height;
}

IngameMenuFrameInfo ingame_menu_frame_info() {
    MenuLock lock;
    return {ingame_menu_state().frames_drawn, ingame_menu_state().last_delta_time};
}

MenuGamepadKeyState ingame_menu_gamepad_key(MenuGamepadKey key) {
    MenuLock lock;
    return ingame_menu_state().gamepad[key];
}
