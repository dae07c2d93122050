// The one lock around every use of Dear ImGui in the process. ImGui keeps its current context
// in a single global, and the fonts the screens share are cached per process: the in-game
// menu's event handling on the main thread, its drawing and the renderer's inspector on the
// present thread each hold this lock while they make their context current and use it.
#pragma once

#include <mutex>

namespace platform {

std::mutex& gui_lock();

} // namespace platform
