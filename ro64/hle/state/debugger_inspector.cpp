/*
 * Starts the debugger's free camera from the matrices of a chosen projection, following pair,
 * projection and transform index and checking each against its bounds.
 */
#include "ro64/hle/state/debugger_inspector.h"

#include "ro64/hle/workload/workload.h"

namespace RO64 {

void DebuggerInspector::resetFreeCamera(const Workload& workload, uint32_t pair, uint32_t projection) {
    if (pair < workload.framebufferPairCount) {
        const FramebufferPair& framebufferPair = workload.framebufferPairs[pair];
        if (projection < framebufferPair.projectionCount) {
            const uint32_t t = framebufferPair.projections[projection].transformIndex;
            const DrawData& data = workload.drawData;
            if (t < data.viewTransforms.size() && t < data.projTransforms.size()) {
                freeCamera.reset(data.viewTransforms[t], data.projTransforms[t]);
                return;
            }
        }
    }
    // Reached when a check failed: the camera is switched on with its existing matrices.
    freeCamera.enabled = true;
}

} // namespace RO64
