// Sample counts and positions by the requested count and the device's capability.
#include <gtest/gtest.h>

#include <vector>

#include "ro64/shaders/multisampling_state.h"

namespace RO64 {
namespace {

TEST(MultisamplingStateTest, CountsAndPositions) {
    using Positions = std::vector<std::pair<int, int>>;
    struct Case {
        uint32_t requested;
        bool supported;
        uint32_t count;
        bool enabled;
        Positions positions;
    };
    const Case cases[] = {
        {1, true, 1, false, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
        {16, true, 16, true, {}},  // no pattern: every position (0, 0)
        {4, false, 1, false, {}},  // without programmable positions the renderer does not multisample
        {8, false, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << (c.supported ? " supported" : " unsupported"));
        const MultisamplingState state(c.requested, c.supported);
        EXPECT_EQ(state.sampleCount, c.count);
        EXPECT_EQ(state.sampleLocationsEnabled, c.enabled);
        for (size_t i = 0; i < 16; i++) {
            const std::pair<int, int> expected = i < c.positions.size() ? c.positions[i] : std::pair<int, int>{0, 0};
            EXPECT_EQ(std::make_pair(int(state.sampleLocations[i].x), int(state.sampleLocations[i].y)), expected)
                << "sample " << i;
        }
    }

    // The state is what pipeline and texture descriptions take.
    rhi::RenderMultisampling description;
    description = MultisamplingState(4, true);
    EXPECT_EQ(description.sampleCount, 4u);
    EXPECT_EQ(description.sampleLocations[1].x, 7);
    EXPECT_EQ(MultisamplingState().sampleCount, 1u);
}

} // namespace
} // namespace RO64
