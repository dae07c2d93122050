/*
 * Wraps one inspector frame around the registered windows. The mutex stays held throughout, so the
 * inspector cannot be replaced under it by code that takes the same mutex.
 */
#include "ro64/tools/inspector/inspector_frame.h"

#include <algorithm>
#include <mutex>

#include "ro64/render/application.h"
#include "ro64/tools/inspector/inspector.h"

namespace RO64 {

InspectorFrame::InspectorFrame(Application& application_) : application(application_) {}

void InspectorFrame::addWindow(InspectorWindow* window) {
    // A null or already listed window is ignored, so none draws twice in a frame.
    if (window != nullptr && std::find(windows.begin(), windows.end(), window) == windows.end()) {
        windows.push_back(window);
    }
}

void InspectorFrame::removeWindow(InspectorWindow* window) { std::erase(windows, window); }

void InspectorFrame::inspect(State& state) {
    PresentThread* presentThread = application.presentThread.get();
    if (presentThread == nullptr) {
        return;
    }
    std::lock_guard lock(presentThread->inspectorMutex);
    // The cast gives null both for no inspector and for one of another type.
    auto* inspector = dynamic_cast<Inspector*>(presentThread->inspector.get());
    if (inspector == nullptr) {
        return;
    }
    inspector->newFrame(application.framebufferGraphicsWorker.get());
    // A destructor ends the frame even if a window throws; otherwise the frame's locks would stay
    // held. It runs before the inspector mutex is released.
    struct EndFrame {
        Inspector* inspector;
        ~EndFrame() { inspector->endFrame(); }
    } endFrame{inspector};
    for (InspectorWindow* window : windows) {
        window->drawWindow(state, *inspector);
    }
}

} // namespace RO64
