// The renderer's sample counts and positions.
#include "ro64/shaders/multisampling_state.h"

namespace RO64 {

namespace {

struct SamplePattern {
    uint32_t count;
    rhi::RenderSampleLocation locations[8];
};

// 4 and 8 samples: the standard Direct3D patterns, from the pixel's top-left corner, rounded down
// to eighths.
constexpr SamplePattern patterns[] = {
    {2, {{2, 2}, {6, 6}}},
    {4, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
    {8, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
};

} // namespace

MultisamplingState::MultisamplingState(uint32_t requestedSampleCount, bool sampleLocationsSupported) {
    if (!sampleLocationsSupported) {
        return;
    }
    sampleCount = requestedSampleCount;
    if (sampleCount <= 1) {
        return;
    }
    sampleLocationsEnabled = true;
    for (const SamplePattern& pattern : patterns) {
        if (pattern.count == sampleCount) {
            for (uint32_t i = 0; i < pattern.count; i++) {
                sampleLocations[i] = pattern.locations[i];
            }
        }
    }
}

} // namespace RO64
