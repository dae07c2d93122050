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

void PipelineSharedState::setUserConfig(const UserConfiguration& config, bool callerFlag) {
    std::lock_guard lock(configurationMutex);
    userConfig = config;
    userConfigChanged = true;
    userConfigCallerFlag = callerFlag;
    userConfigApplied = false;
}

} // namespace RO64
