/*
 * Forwards the editor's three debugger calls to the free functions, with the State's debugger
 * record as their state.
 */
#include "ro64/tools/editor/debugger_windows_editor_debugger.h"

#include "ro64/hle/state/state.h"
#include "ro64/tools/debugger/debugger_window.h"
#include "ro64/tools/debugger/draw_call_picking.h"

namespace RO64 {

DebuggerWindowsEditorDebugger::DebuggerWindowsEditorDebugger(DebuggerTextures* textures_, DebuggerFileDialogs* dialogs_)
    : textures(textures_), dialogs(dialogs_) {}

void DebuggerWindowsEditorDebugger::rightClick(State& state, Workload& workload, float x, float y) {
    // The namespace qualifier is needed: a plain rightClick would find this member first. The same
    // holds for drawCallPopup below.
    RO64::rightClick(state.debugger, workload, x, y);
}

bool DebuggerWindowsEditorDebugger::drawCallPopup(State& state, Workload& workload) {
    return RO64::drawCallPopup(state.debugger, workload);
}

void DebuggerWindowsEditorDebugger::inspect(State& state, Workload& workload, DrawCallKey& key, bool& keyCreated) {
    // Rebuilt on each call because the tile copies belong to the State passed in.
    const DebuggerServices services{textures, dialogs, &state.framebufferManager.tileCopies};
    inspectDebugger(state.debugger, state.viHistory.getVI().vi, workload, services, key, keyCreated);
}

} // namespace RO64
