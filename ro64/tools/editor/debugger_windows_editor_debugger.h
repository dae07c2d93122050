// The debugger windows behind the Game editor's picking, call popup and Debugger tab, with
// the texture cache's textures and the desktop's dialogs.
#pragma once

#include <memory>

#include "ro64/tools/debugger/debugger_services.h"
#include "ro64/tools/editor/game_editor_services.h"

namespace RO64 {

class DebuggerWindowsEditorDebugger final : public EditorDebugger {
public:
    // Any of them may be null: the debugger then leaves out what needs it.
    DebuggerWindowsEditorDebugger(DebuggerTextures* textures, DebuggerFileDialogs* dialogs);

    void rightClick(State& state, Workload& workload, float x, float y) override;
    bool drawCallPopup(State& state, Workload& workload) override;
    void inspect(State& state, Workload& workload, DrawCallKey& key, bool& keyCreated) override;

private:
    DebuggerTextures* textures;
    DebuggerFileDialogs* dialogs;
};

} // namespace RO64
