/*
 * Adapts the application's objects to the service interfaces that the Game editor works through.
 * The constructor builds the adapters, stores their addresses in a services record and gives that
 * record to the editor, which keeps its own copy. Parts the application has not created leave
 * their service pointers as they were, so the editor has to test for them. After that, inspect
 * merely forwards to the editor.
 */
#include "ro64/tools/editor/application_game_editor.h"

#include <utility>

#include "ro64/render/application.h"
#include "ro64/render/workload_processor.h"
#include "ro64/render/workload_thread.h"
#include "ro64/textures/texture_dumper.h"
#include "ro64/tools/debugger/file_dialog_debugger_dialogs.h"
#include "ro64/tools/debugger/texture_cache_debugger_textures.h"
#include "ro64/tools/dialogs/file_dialog.h"
#include "ro64/tools/editor/debugger_windows_editor_debugger.h"
#include "ro64/tools/editor/texture_cache_editor_textures.h"
#include "ro64/tools/inspector/inspector.h"

namespace RO64 {

// Valid only with a present thread, whose mutex and inspector it dereferences; the constructor
// below hands it to the editor just in that case.
class ApplicationGameEditor::FrameHost final : public EditorFrameHost {
public:
    explicit FrameHost(Application& application) : application(application) {}

    std::recursive_mutex& inspectorMutex() override { return application.presentThread->inspectorMutex; }
    bool inspectorOpen() override {
        // Null both when there is no inspector and when it is of another type. The result is
        // stored for newFrame and endFrame, which use it untested, so they may run only after this
        // returned true and while the inspector mutex is still held.
        inspector = dynamic_cast<Inspector*>(application.presentThread->inspector.get());
        return inspector != nullptr;
    }
    void newFrame() override { inspector->newFrame(application.framebufferGraphicsWorker.get()); }
    void endFrame() override { inspector->endFrame(); }
    // The debug toggle creates the inspector with the application's API.
    UserConfiguration::GraphicsAPI inspectorAPI() override { return application.graphicsAPI; }
    // Reads and clears the flag in one step, so one opening is reported once.
    bool takeInspectorOpened() override { return std::exchange(application.inspectorOpened, false); }
    void updateMultisampling() override { application.updateMultisampling(); }

private:
    Application& application;
    Inspector* inspector = nullptr;  // of the frame being built
};

class ApplicationGameEditor::FileDialogs final : public EditorFileDialogs {
public:
    void openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) override {
        FileDialog::openFile(filters, callback);
    }
    void openFolder(const FileDialogCallback& callback) override { FileDialog::openFolder(callback); }
};

// The timers and switches are passed as plain pointers into the application's threads, so those
// must outlive this object or at least its last inspect.
ApplicationGameEditor::ApplicationGameEditor(Application& application)
    : frameHost(std::make_unique<FrameHost>(application)), fileDialogs(std::make_unique<FileDialogs>()) {
    GameEditorServices services;
    if (application.presentThread != nullptr) {
        services.frame = frameHost.get();
        services.figures.present = &application.presentThread->getPresentTimer();
    }
    if (application.workloadProcessor != nullptr) {
        services.figures.rendererCPU = &application.workloadProcessor->cpuTimer;
        services.figures.rendererGPU = &application.workloadProcessor->gpuTimer;
    }
    if (WorkloadThread* thread = application.workloadThread.get()) {
        services.figures.matching = &thread->matchTimer;
        services.figures.workload = &thread->workloadTimer;
        services.figures.ubershadersOnly = &thread->ubershadersOnly;
        services.figures.ubershadersVisible = &thread->ubershadersVisible;
    }
    if (application.textureCache != nullptr) {
        textures = std::make_unique<TextureCacheEditorTextures>(*application.textureCache);
        services.textures = textures.get();
        debuggerTextures = std::make_unique<TextureCacheDebuggerTextures>(*application.textureCache);
    }
    debuggerDialogs = std::make_unique<FileDialogDebuggerDialogs>();
    // debuggerTextures is still null here when the application has no texture cache, which the
    // debugger accepts.
    debugger = std::make_unique<DebuggerWindowsEditorDebugger>(debuggerTextures.get(), debuggerDialogs.get());
    services.debugger = debugger.get();
    services.dialogs = fileDialogs.get();
    if (State* state = application.state.get()) {
        // The dumper is looked up on each call, not captured, so one that is created or replaced
        // later is still the one cleared.
        services.clearDumpedHashes = [state] {
            if (state->textureDumper != nullptr) {
                state->textureDumper->forgetDumped();
            }
        };
    }
    // The editor is the last member declared and so the first destroyed, before the adapters it
    // points to. Keep that order in the header.
    editor = std::make_unique<GameEditor>(services);
}

// Defined here because the nested classes are complete only in this source, and their unique_ptr
// members need the full types to delete them.
ApplicationGameEditor::~ApplicationGameEditor() = default;

void ApplicationGameEditor::inspect(State& state) { editor->inspect(state); }

} // namespace RO64
