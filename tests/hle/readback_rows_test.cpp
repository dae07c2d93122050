// Which rows of a render-to-RAM readback later readbacks of the same run write again.
#include <gtest/gtest.h>

#include <vector>

#include "ro64/hle/state/readback_rows.h"

namespace {

using RO64::ReadbackRows;

TEST(ReadbackRows, LaterReadbacksOfTheSameImageTakeRowsFromTheTopAndBottomOnly) {
    // The depth buffer cleared as a colour image, then drawn with depth.
    constexpr uint32_t Z = 0x380000;
    constexpr uint32_t Other = 0x300000;
    // No row left, wherever the empty band lies.
    constexpr uint32_t Gone = ~0u;
    const struct {
        const char* what;
        ReadbackRows rows;
        std::vector<ReadbackRows> later;
        uint32_t top, bottom;
    } cases[] = {
        {"no later readback", {Z, 640, 0, 240}, {}, 0, 240},
        {"a later one from row 14 down", {Z, 640, 0, 240}, {{Z, 640, 14, 240}}, 0, 14},
        {"a later one over every row", {Z, 640, 0, 240}, {{Z, 640, 0, 240}}, Gone, Gone},
        {"a later one over its top", {Z, 640, 10, 200}, {{Z, 640, 0, 50}}, 50, 200},
        {"a band in its middle keeps it whole", {Z, 640, 0, 240}, {{Z, 640, 100, 120}}, 0, 240},
        {"two bands that meet cover it", {Z, 640, 0, 240}, {{Z, 640, 120, 240}, {Z, 640, 0, 130}}, Gone, Gone},
        {"another image", {Z, 640, 0, 240}, {{Other, 640, 0, 240}}, 0, 240},
        {"the same address with rows of another length", {Z, 640, 0, 240}, {{Z, 1280, 0, 240}}, 0, 240},
        {"an empty later band", {Z, 640, 0, 240}, {{Z, 640, 50, 50}}, 0, 240},
    };
    for (const auto& c : cases) {
        const ReadbackRows left = RO64::rowsStillNeeded(c.rows, c.later);
        EXPECT_EQ(left.empty(), c.top == Gone) << c.what;
        if (c.top != Gone) {
            EXPECT_EQ(left.top, c.top) << c.what;
            EXPECT_EQ(left.bottom, c.bottom) << c.what;
        }
    }
}

} // namespace
