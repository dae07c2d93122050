// One frame of the developer GUI per call from the display-list state, with the windows
// that draw into it. The debugger and editor windows are InspectorWindows added here; each
// frame calls them in the order they were added, between the inspector's frame begin and
// end, on the display-list thread, with the present thread's inspector mutex held. Without
// an open inspector a call does nothing.
#pragma once

#include <vector>

#include "ro64/hle/state/state_services.h"

namespace RO64 {

class Application;
class Inspector;

// A window of the developer GUI.
class InspectorWindow {
public:
    virtual ~InspectorWindow() = default;
    // Inside an open GUI frame of `inspector`.
    virtual void drawWindow(State& state, Inspector& inspector) = 0;
};

class InspectorFrame : public StateInspector {
public:
    explicit InspectorFrame(Application& application);

    // Not owned; a window stays until removed, and outlives its place in the list.
    void addWindow(InspectorWindow* window);
    void removeWindow(InspectorWindow* window);

    void inspect(State& state) override;

private:
    Application& application;
    std::vector<InspectorWindow*> windows;
};

} // namespace RO64
