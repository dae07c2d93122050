// The debugger: one recorded workload as a browsable tree (frame figures, VI registers,
// warnings, S2D commands, fog, lights, look-at and vertex-modify records, framebuffer pairs
// with their operations, projections and draw calls), with the pause switch, the view
// settings, the free camera switch and the tints. Drawn on the display-list thread inside an
// ImGui frame.
#pragma once

#include "ro64/common/vi/vi_register_snapshot.h"
#include "ro64/hle/presets/draw_call_key.h"
#include "ro64/hle/state/debugger_inspector.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/tools/debugger/debugger_services.h"

namespace RO64 {

// Draws the debugger for one GUI frame into a child region of the current window. Sets
// drawCallKeyCreated when "Create draw call mod" was pressed, with the key in drawCallKey.
void inspectDebugger(DebuggerInspector& inspector, const VIRegisterSnapshot& vi, Workload& workload,
                     const DebuggerServices& services, DrawCallKey& drawCallKey, bool& drawCallKeyCreated);

// The VI registers' fields, each group's lines indented one step.
void showVIRegisters(const VIRegisterSnapshot& vi);

} // namespace RO64
