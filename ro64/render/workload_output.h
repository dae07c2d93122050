// The output of one workload: the scale of its render targets, the aspect ratios, how far draws
// may reach into the extra width, and the rate to present at. The workload thread computes it
// from the user configuration and the swap chain before each workload.
#pragma once

#include <cstdint>

#include "ro64/common/config/user_configuration.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/common/vi/vi_register_snapshot.h"
#include "ro64/hle/state/emulator_configuration.h"

namespace RO64 {

struct WorkloadOutput {
    float4 resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t downsampleMultiplier = 1;
    float gameAspectRatio = 1.0f;
    float targetAspectRatio = 1.0f;
    float aspectRatioScale = 1.0f;
    float extendedAspectPercentage = 1.0f;
    uint32_t targetRate = 0;  // 0: the game's own rate
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
};

// What the output is computed from: the configuration and the swap chain as the shared state
// holds them.
struct OutputInputs {
    const UserConfiguration* userConfig = nullptr;
    const EmulatorConfiguration* emulatorConfig = nullptr;
    uint32_t swapChainWidth = 0;
    uint32_t swapChainHeight = 0;
    uint32_t displayRefreshRate = 0;
};

// The workload's VI framebuffer size `dims` shown through `inputs`. A VI of no lines or no width
// (none visible yet) counts as 4:3 with 240 lines.
WorkloadOutput computeOutputScale(VIFramebufferSize dims, const OutputInputs& inputs);

} // namespace RO64
