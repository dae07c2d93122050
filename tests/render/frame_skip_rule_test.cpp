// Which workloads the workload thread hands on undrawn when its frames fall behind the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ro64/render/frame_skip_rule.h"

namespace {

TEST(FrameSkipRule, OnlyASteadyBacklogOfFramesInGuestMemorySkips) {
    // Per workload taken: newer queued (q) or not (.), pictures in guest memory, paused; and
    // whether it goes undrawn (S) or is drawn (d).
    const struct {
        const char* what;
        std::string queued;
        bool inRAM;
        bool paused;
        std::string expected;
    } cases[] = {
        {"keeping up", "....", true, false, "dddd"},
        {"a passing hitch", ".q..", true, false, "dddd"},
        {"behind twice in a row", "qq", true, false, "dS"},
        {"steadily behind: every other frame", "qqqqqq", true, false, "dSdSdS"},
        {"pictures only in the frames", "qqqq", false, false, "dddd"},
        {"paused", "qqqq", true, true, "dddd"},
        {"catching up ends it", "qqq..q", true, false, "dSdddd"},
    };
    for (const auto& c : cases) {
        RO64::FrameSkipRule rule;
        std::string got;
        for (char q : c.queued) {
            got += rule.skip(q == 'q', c.inRAM, c.paused) ? 'S' : 'd';
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

} // namespace
