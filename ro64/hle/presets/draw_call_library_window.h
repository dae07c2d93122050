// The state of the "Draw call library" window: the draw-call preset being edited, and its
// opening with the key of a draw call that the debugger picked.
#pragma once

#include "ro64/hle/presets/preset_libraries.h"
#include "ro64/hle/presets/preset_library_inspector.h"

namespace RO64 {

class DrawCallLibraryWindow {
public:
    static constexpr const char* Title = "Draw call library";

    DrawCallLibraryWindow() { editedPreset.enabled = true; }

    // The edited preset takes the key as its filter and compares every field of it; the
    // window opens, and the GUI window is uncollapsed and focused when a GUI context exists.
    // The caller holds the process-wide GUI lock.
    void openWithKey(const DrawCallKey& key);

    PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary> inspector;
    PresetDrawCall editedPreset;
    bool open = false;
};

} // namespace RO64
