// The state of the "Draw call library" window: the draw-call preset being edited, and the
// start of a new draw-call modification from the debugger.
#pragma once

#include "ro64/hle/presets/preset_libraries.h"

namespace RO64 {

class DrawCallLibraryWindow {
public:
    static constexpr const char* Title = "Draw call library";

    DrawCallLibraryWindow() { editedPreset.enabled = true; }

    // The edited preset takes the key as its filter and compares every field of it; the
    // window is marked to react, and the GUI window is uncollapsed and focused when a GUI
    // context exists. The caller holds the process-wide GUI lock.
    void beginDrawCallMod(const DrawCallKey& key);

    PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary> inspector;
    PresetDrawCall editedPreset;
    bool modPending = false;
};

} // namespace RO64
