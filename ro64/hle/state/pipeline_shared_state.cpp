/*
 * Stores new configurations and the swap chain size under one mutex, so that code holding it sees
 * complete values. User settings and size changes also raise flags.
 */
#include "ro64/hle/state/pipeline_shared_state.h"

namespace RO64 {

void PipelineSharedState::setEmulatorConfig(const EmulatorConfiguration& config) {
    std::lock_guard lock(configurationMutex);
    emulatorConfig = config;
}

void PipelineSharedState::setEnhancementConfig(const EnhancementConfiguration& config) {
    std::lock_guard lock(configurationMutex);
    enhancementConfig = config;
}

void PipelineSharedState::setUserConfig(const UserConfiguration& config, bool resetTargets) {
    std::lock_guard lock(configurationMutex);
    userConfig = config;
    userConfigChanged = true;
    resetRenderTargets = resetTargets;
    userConfigApplied = false;
}

void PipelineSharedState::setSwapChainSize(uint32_t width, uint32_t height) {
    std::lock_guard lock(configurationMutex);
    if (width != swapChainWidth || height != swapChainHeight) {
        // The flag is only raised here, so setting the same size again does not cancel an earlier
        // change.
        swapChainSizeChanged = true;
    }
    swapChainWidth = width;
    swapChainHeight = height;
}

} // namespace RO64
