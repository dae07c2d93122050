/*
 * Picks one present's sync interval and flags; tearing needs interval 0, so the vsync case returns
 * before it.
 */
#include "rhi/d3d12/present_rules.h"

namespace rhi {

PresentCall presentCall(bool vsyncEnabled, bool usePresentWait, uint32_t swapChainFlags) {
    if (vsyncEnabled && !usePresentWait) {
        return {1, 0};
    }
    const bool tearing = !vsyncEnabled && (swapChainFlags & SwapChainFlagAllowTearing) != 0;
    return {0, tearing ? PresentFlagAllowTearing : 0u};
}

} // namespace rhi
