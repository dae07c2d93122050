/*
 * Checks shape_stick against a table of stick inputs. A full push along an axis must give 82 and a
 * full diagonal 69 on both axes, while an input beyond the unit circle gives the same result as
 * its point on the circle.
 */
#include <gtest/gtest.h>

#include "runtime/src/stick_shaping.h"

namespace {

TEST(StickShaping, UnitCircleMapsOntoTheOctagonalGate) {
    const struct {
        float x, y;
        int sx, sy;
    } cases[] = {
        {1.0f, 0.0f, 82, 0},
        {0.0f, -1.0f, 0, -82},
        {-1.0f, 0.0f, -82, 0},
        {0.0f, 1.0f, 0, 82},
        {0.7071068f, 0.7071068f, 69, 69},
        {1.0f, 1.0f, 69, 69},    // beyond the circle: clamped to it
        {-1.0f, -1.0f, -69, -69},
        {0.5f, 0.0f, 41, 0},
        {0.9238795f, 0.3826834f, 76, 31},
        {0.0f, 0.0f, 0, 0},
        {3.0f, 0.0f, 82, 0},
    };
    for (const auto& c : cases) {
        const runtime::StickPosition p = runtime::shape_stick(c.x, c.y);
        EXPECT_EQ(p.x, c.sx) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.sy) << c.x << "," << c.y;
    }
}

} // namespace
