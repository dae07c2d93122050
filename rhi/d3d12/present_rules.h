#pragma once

// How the swap chain is made and presents: its flags, and the sync interval and flags of
// each present.

#include <cstdint>

namespace rhi {

constexpr uint32_t SwapChainFlagFrameLatencyWaitable = 64;  // DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT
constexpr uint32_t SwapChainFlagAllowTearing = 2048;        // DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING
constexpr uint32_t PresentFlagAllowTearing = 0x200;         // DXGI_PRESENT_ALLOW_TEARING

inline uint32_t swapChainFlags(bool tearingSupported) {
    return SwapChainFlagFrameLatencyWaitable | (tearingSupported ? SwapChainFlagAllowTearing : 0);
}

struct PresentCall {
    uint32_t syncInterval = 0;
    uint32_t flags = 0;
};

// Vsync waits for the blank unless present-wait paces the frames instead; without vsync the
// present tears where the swap chain was made to allow it.
PresentCall presentCall(bool vsyncEnabled, bool usePresentWait, uint32_t swapChainFlags);

} // namespace rhi
