/*
 * Names the pages and fits the fixed canvas into a window of any size.
 */
#include "frontend/src/launcher/launcher_ui_state.h"

#include <algorithm>

const char* launcher_page_title(int page) {
    static const char* const titles[] = {"", "GRAPHICS", "CONTROLS", "CHEATS", "AUDIO", "GAME FILES", "ABOUT", "UPDATE"};
    return (page >= 0 && page <= 7) ? titles[page] : "";
}

void set_canvas_mapping(LauncherUiState& state, float w, float h) {
    // The smaller ratio wins so that nothing is cut off: 1920 x 1200 gives 1.2, offset_x 0,
    // offset_y 60.
    state.scale = std::min(h / 900.0f, w / 1600.0f);
    state.offset_x = (w - state.scale * 1600.0f) / 2.0f;
    state.offset_y = (h - state.scale * 900.0f) / 2.0f;
}
