// What the Game editor reaches besides the State and the objects the State was set up with:
// the developer GUI's frame and the application's debug toggle, the debugger windows, the
// texture cache's replacement packs, the file dialogs, and the frame pipeline's figures. Each
// sits behind a small interface, so that the editor can be driven by stand-ins.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "ro64/common/config/user_configuration.h"
#include "ro64/hle/presets/draw_call_key.h"
#include "ro64/hle/state/file_dialog_results.h"
#include "ro64/textures/replacement_database.h"
#include "ro64/textures/replacement_directory.h"

namespace RO64 {

class ProfilingTimer;
class State;
class Workload;

// The developer GUI the editor draws into, and the application around it.
class EditorFrameHost {
public:
    virtual ~EditorFrameHost() = default;
    // Held for a whole editor frame, so that the inspector is neither drawn nor replaced
    // meanwhile.
    virtual std::recursive_mutex& inspectorMutex() = 0;
    // Under inspectorMutex.
    virtual bool inspectorOpen() = 0;
    // Begin and end one GUI frame with the inspector's context current; the inspector holds
    // its frame mutex in between.
    virtual void newFrame() = 0;
    virtual void endFrame() = 0;
    // The API the inspector was created with.
    virtual UserConfiguration::GraphicsAPI inspectorAPI() = 0;
    // True once after the debug toggle created the inspector.
    virtual bool takeInspectorOpened() = 0;
    // After an antialiasing change.
    virtual void updateMultisampling() = 0;
};

// The debugger windows' entry points, each inside an open GUI frame.
class EditorDebugger {
public:
    virtual ~EditorDebugger() = default;
    // A right click at (x, y) in native pixels of the shown picture.
    virtual void rightClick(State& state, Workload& workload, float x, float y) = 0;
    // Draws the call popup; true when the user chose a call, which selects the debugger tab.
    virtual bool drawCallPopup(State& state, Workload& workload) = 0;
    // Draws the debugger into the current tab; sets keyCreated, with the key, when the user
    // asked for a draw-call preset of the chosen call.
    virtual void inspect(State& state, Workload& workload, DrawCallKey& key, bool& keyCreated) = 0;
};

// The texture cache's replacement packs as the Textures tab uses them.
class EditorTextures {
public:
    struct Packs {
        std::vector<ReplacementDirectory> directories;  // in load order
        bool editable = false;  // one folder pack loaded alone
        ReplacementOperation defaultOperation = ReplacementOperation::Stream;
        ReplacementShift defaultShift = ReplacementShift::Half;
    };
    struct MemoryStats {
        uint64_t used = 0;
        uint64_t cached = 0;
        uint64_t limit = 0;
    };

    virtual ~EditorTextures() = default;
    virtual Packs packs() = 0;
    virtual void loadReplacementDirectory(const ReplacementDirectory& directory) = 0;
    virtual void loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) = 0;
    virtual void saveReplacementDatabase() = 0;
    virtual void removeUnusedEntries() = 0;
    virtual void clearReplacements() = 0;
    virtual void setDefaultShift(ReplacementShift shift) = 0;
    virtual void setDefaultOperation(ReplacementOperation operation) = 0;
    // Microseconds.
    virtual uint64_t averageStreamLoadTime() = 0;
    virtual MemoryStats memoryStats() = 0;
};

// Modal dialogs: each calls the callback once before it returns, with an empty path when the
// user cancelled.
class EditorFileDialogs {
public:
    virtual ~EditorFileDialogs() = default;
    virtual void openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) = 0;
    virtual void openFolder(const FileDialogCallback& callback) = 0;
};

// The frame pipeline's timers and switches shown in the Render tab. Any member may be null:
// its line or series is then left out.
struct EditorRenderFigures {
    const ProfilingTimer* present = nullptr;
    const ProfilingTimer* rendererCPU = nullptr;
    const ProfilingTimer* rendererGPU = nullptr;
    const ProfilingTimer* matching = nullptr;
    const ProfilingTimer* workload = nullptr;
    std::atomic<bool>* ubershadersOnly = nullptr;
    std::atomic<bool>* ubershadersVisible = nullptr;
};

struct GameEditorServices {
    EditorFrameHost* frame = nullptr;  // null: the editor never draws
    EditorDebugger* debugger = nullptr;
    EditorTextures* textures = nullptr;
    EditorFileDialogs* dialogs = nullptr;
    EditorRenderFigures figures;
    // Forgets which textures were dumped, when dumps go to a new folder.
    std::function<void()> clearDumpedHashes;
};

} // namespace RO64
