// Finding the draw calls under a point of the game picture, and the popup that lists them:
// hovering an entry tints that call, choosing one focuses it in the debugger's tree.
#pragma once

#include <vector>

#include "ro64/hle/state/debugger_inspector.h"
#include "ro64/hle/workload/workload.h"

namespace RO64 {

// The popup's id; the caller opens and draws it under the same ID stack.
inline constexpr const char* DrawCallPopupId = "##popupCallindices";

// The calls covering (x, y) in native pixels, nearest first, each once. A rectangle call
// covers its quarter-pixel rectangle, edges included, at a depth that falls with draw order;
// another call covers the point when one of its triangles does with an interpolated depth in
// [0, 1], the first such triangle giving its depth. Records that point past the workload's
// arrays, and zero-area triangles, cover nothing.
std::vector<DrawCallPath> pickDrawCalls(const Workload& workload, float x, float y);

// Lists the calls under the point and opens the popup; a point over nothing changes nothing.
// Inside an ImGui frame.
void rightClick(DebuggerInspector& inspector, const Workload& workload, float x, float y);

// Draws the popup while it is open (emptying the list once it is not); returns whether a focus
// request is pending, set here when an entry was chosen. Inside an ImGui frame.
bool drawCallPopup(DebuggerInspector& inspector, Workload& workload);

} // namespace RO64
