// What the display-list thread shares with the workload and present threads: copies of the
// three configuration records with the swap chain's size and the output scale under one
// mutex, the framebuffers and render targets of the present path, and the frame counters
// through which the workload thread hands interpolated frames to the present thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "ro64/common/config/user_configuration.h"
#include "ro64/common/gpu/submission_watcher.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/render_target_manager.h"

namespace RO64 {

// The frames of one present: how many the workload thread will render, how many are ready and
// how many the present thread has shown.
struct InterpolationRecord {
    uint32_t presentedCount = 0;
    uint32_t readyCount = 0;
    uint32_t totalCount = 0;
    bool complete = false;  // no further frame will be ready
};

class PipelineSharedState {
public:
    // Each copies the record under the configuration mutex; a mutex that cannot be locked
    // throws std::system_error.
    void setEmulatorConfig(const EmulatorConfiguration& config);
    void setEnhancementConfig(const EnhancementConfiguration& config);
    // Also marks the user configuration changed and not yet applied; `resetTargets` asks the
    // next output-scale computation to drop every render target.
    void setUserConfig(const UserConfiguration& config, bool resetTargets);
    // Stores the swap chain's size, marking it changed when it differs.
    void setSwapChainSize(uint32_t width, uint32_t height);

    // Under configurationMutex.
    std::mutex configurationMutex;
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    // The lower of the window's display rate and the swap chain's own.
    uint32_t displayRefreshRate = 0;
    float4 resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    // 0: presents follow the game's own rate.
    uint32_t presentTargetRate = 0;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    bool swapChainSizeChanged = false;
    bool userConfigChanged = true;
    bool resetRenderTargets = true;
    bool userConfigApplied = false;

    // Used by the workload and present threads, one at a time; the display-list thread has
    // its own. framebufferListMutex guards the lists below and clears of the manager.
    FramebufferManager framebufferManager;
    RenderTargetManager renderTargetManager;
    std::mutex framebufferListMutex;
    // Written by the workload thread only.
    uint32_t gameRate = 0;
    // Colour images drawn with depth in the latest workload, most recently drawn first.
    std::vector<uint32_t> depthFramebufferAddresses;
    std::unordered_set<uint32_t> seenAddresses;
    // The render targets of interpolated frames, by frame.
    std::vector<std::unique_ptr<RenderTarget>> interpolatedTargets;

    // Under interpolationMutex; interpolationCondition is broadcast on every change.
    std::array<InterpolationRecord, 2> interpolationRecords;
    uint32_t interpolationIndex = 0;
    // The record whose interpolated target the present thread is drawing from right now, or
    // -1. Once the workload thread has moved to the other record, the present thread never
    // shows the old one again: only a frame it is drawing still needs its target.
    int presentingRecord = -1;
    std::mutex interpolationMutex;
    std::condition_variable interpolationCondition;

    // Held by the present thread while it shows a framebuffer's own target, and by frame
    // rendering while it draws into targets.
    std::mutex presentFramebufferMutex;

    // Watches the display-list thread's render-to-RAM runs that are left on the GPU; null when
    // every run ends inside the full sync.
    std::unique_ptr<SubmissionWatcher> renderToRAMWatcher;
};

} // namespace RO64
