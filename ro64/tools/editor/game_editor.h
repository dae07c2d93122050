// The "Game editor": the renderer's developer window over the running game, with the tabs
// Configuration (the user, emulator and enhancement settings), Textures (replacement packs and
// texture dumps), Debugger and Render (frame times, texture memory, device facts). The State
// calls `inspect` at the end of every game frame, and on every screen update while the
// debugger pauses the game, in developer mode; it draws only while the inspector is open.
//
// One call: under the present thread's inspector mutex, one GUI frame (free camera, right-click
// picking, the call popup, the window); then, with both released, the edits go to the other
// threads. A throw inside the frame ends it cleanly: the GUI's open windows are closed, the
// inspector's frame is ended and the mutexes are released, so that the present thread goes on
// and the next frame draws; the exception is logged here and goes no further.
#pragma once

#include "ro64/hle/state/state_services.h"
#include "ro64/tools/editor/editor_changes.h"
#include "ro64/tools/editor/frame_time_plot.h"
#include "ro64/tools/editor/game_editor_services.h"

namespace RO64 {

class Workload;

class GameEditor : public StateInspector {
public:
    static constexpr const char* Title = "Game editor";
    // Where the window first appears in the game window, and its size, in pixels.
    static constexpr float WindowPosition[2] = {20.0f, 20.0f};
    static constexpr float WindowSize[2] = {560.0f, 640.0f};

    explicit GameEditor(const GameEditorServices& services) : services(services) {}

    void inspect(State& state) override;

    // The colour format the process started with; 3 until the first Configuration tab.
    static int32_t initialColorFormat;

private:
    void runFrame(State& state);
    void drawFrame(State& state, Workload* workload, EditorChanges& changes);
    void drawConfigurationTab(State& state, EditorChanges& changes);
    void drawTexturesTab(State& state);
    void drawDebuggerTab(State& state, Workload* workload, bool selectDebugger);
    void drawRenderTab(State& state);

    GameEditorServices services;
    FrameTimePlot plot;
};

} // namespace RO64
