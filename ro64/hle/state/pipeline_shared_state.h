// What the display-list thread shares with the workload and present threads: copies of the
// three configuration records under one mutex, with the flags that hand a new user
// configuration over, and the framebuffer manager of the workload and present threads.
#pragma once

#include <mutex>

#include "ro64/common/config/user_configuration.h"
#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"

namespace RO64 {

class PipelineSharedState {
public:
    // Each copies the record under the configuration mutex; a mutex that cannot be locked
    // throws std::system_error.
    void setEmulatorConfig(const EmulatorConfiguration& config);
    void setEnhancementConfig(const EnhancementConfiguration& config);
    // Also marks the user configuration changed and not yet applied, keeping the caller's
    // flag for whoever applies it.
    void setUserConfig(const UserConfiguration& config, bool callerFlag);

    std::mutex configurationMutex;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    bool userConfigChanged = false;
    bool userConfigCallerFlag = false;
    bool userConfigApplied = false;
    // Used by the workload and present threads, one at a time; the display-list thread has its own.
    FramebufferManager framebufferManager;
};

} // namespace RO64
