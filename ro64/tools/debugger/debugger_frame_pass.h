// The debugger's pass over a shown workload before its tree is drawn: the view address of the
// chosen framebuffer pair, the frame's figures, and the tint of every draw call by native
// sampler use or transform group; with the highlight colours, the highlighting of single calls
// and S2D commands, and what choosing a warning focuses.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"
#include "ro64/hle/state/debugger_inspector.h"
#include "ro64/hle/workload/workload.h"

namespace RO64 {

// Packed R in the top byte down to A.
namespace DebuggerColors {
extern const uint32_t highlight;             // hovered or picked call
extern const uint32_t allNativeSamplers;     // every tile samples natively
extern const uint32_t noNativeSampler;       // no tile does
extern const uint32_t someNativeSamplers;
extern const uint32_t noTiles;
extern const uint32_t ungroupedTransform;    // transform group id 0
extern const float4 unassignedGroupBase;     // base of the blue tints of group id 0xFFFFFFFF
extern const float4 groupBase;               // base of the red tints of other groups
} // namespace DebuggerColors

struct DebuggerFrameStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    uint32_t rdramSynchronizations = 0;
};

// The draw call at a path, or null when the workload does not hold it.
DrawCallEntry* findDrawCall(Workload& workload, const DrawCallPath& path);
const DrawCallEntry* findDrawCall(const Workload& workload, const DrawCallPath& path);

// Gives the call the highlight colour; nothing for a path the workload does not hold.
void highlightDrawCall(Workload& workload, uint32_t pair, uint32_t projection, uint32_t call);
// Highlights the command's calls that the workload holds.
void highlightS2DCommand(Workload& workload, const DrawCallGroup& command);

// The tint of a call when neither view is chosen, or the call has no tint under the chosen one.
uint32_t drawCallTint(const DebuggerInspector& inspector, const Workload& workload, const Projection& projection,
                      const DrawCallEntry& entry);

// Sets viewFramebufferAddress, tints every call but the hovered one, and counts the frame.
DebuggerFrameStats runFramePass(DebuggerInspector& inspector, Workload& workload);

// Focuses what a warning names: for a load operation or texture tile the call that holds it
// (nothing when none does), for a draw call that call. Other kinds change nothing.
void focusWarning(DebuggerInspector& inspector, const Workload& workload, const WorkloadMessage& warning);

} // namespace RO64
