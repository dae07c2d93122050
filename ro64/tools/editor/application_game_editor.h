// The Game editor joined to the running application: the present thread's inspector, the
// application's debug toggle and multisampling, the debugger windows, the texture cache, the
// desktop's file dialogs, and the present and workload threads' timers and ubershader switches.
// Install it as the State's inspector; it outlives the State's use of it.
#pragma once

#include <memory>

#include "ro64/tools/debugger/debugger_services.h"
#include "ro64/tools/editor/game_editor.h"

namespace RO64 {

class Application;

class ApplicationGameEditor : public StateInspector {
public:
    // After the application's set-up.
    explicit ApplicationGameEditor(Application& application);
    ~ApplicationGameEditor() override;

    void inspect(State& state) override;

private:
    class FrameHost;
    class FileDialogs;

    std::unique_ptr<FrameHost> frameHost;
    std::unique_ptr<FileDialogs> fileDialogs;
    std::unique_ptr<EditorTextures> textures;
    std::unique_ptr<DebuggerTextures> debuggerTextures;
    std::unique_ptr<DebuggerFileDialogs> debuggerDialogs;
    std::unique_ptr<EditorDebugger> debugger;
    std::unique_ptr<GameEditor> editor;
};

} // namespace RO64
