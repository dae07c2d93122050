/*
 * Checks rectangles held in quarter-pixel fixed point with inclusive bounds. It covers the set
 * operations, the rounding of edges to whole pixels, scaling, and conversion from a viewport. The
 * null rectangle runs through these tests as the identity for merging and as the result of an
 * intersection that finds nothing.
 */
#include "ro64/common/math/fixed_rect.h"

#include <gtest/gtest.h>

namespace {

using RO64::FixedRect;

TEST(FixedRect, IntersectionAndMergeWithInclusiveBounds) {
    const FixedRect a(0, 0, 40, 40);
    const FixedRect touching(40, 10, 80, 20);
    const FixedRect disjoint(41, 0, 80, 40);
    EXPECT_EQ(a.intersection(touching), FixedRect(40, 10, 40, 20));
    EXPECT_FALSE(a.intersection(touching).isNull());
    // Sharing only the edge x = 40 gives zero width, which is empty but not null, so the two
    // checks are not interchangeable.
    EXPECT_TRUE(a.intersection(touching).isEmpty());
    EXPECT_TRUE(a.intersection(disjoint).isNull());
    EXPECT_TRUE(a.intersection(FixedRect()).isNull());

    FixedRect merged = a;
    merged.merge(FixedRect());
    EXPECT_EQ(merged, a);
    FixedRect fromNull;
    // Merging into a null rectangle takes over the other one unchanged.
    fromNull.merge(touching);
    EXPECT_EQ(fromNull, touching);
    merged.merge(touching);
    EXPECT_EQ(merged, FixedRect(0, 0, 80, 40));

    EXPECT_TRUE(a.contains(40, 0));
    EXPECT_FALSE(a.contains(41, 0));
    EXPECT_FALSE(FixedRect().contains(0, 0));
    EXPECT_TRUE(merged.fullyContains(a));
    EXPECT_FALSE(a.fullyContains(merged));
}

TEST(FixedRect, PixelEdgesFloorOrRoundUp) {
    struct Case {
        int32_t fixed;
        int32_t floored;
        int32_t ceiled;
    };
    // Negative values tell flooring from truncation: -5 / 4 is -1.25, which floors to -2 and
    // rounds up to -1.
    for (const Case& c : {Case{5, 1, 2}, Case{-5, -2, -1}, Case{8, 2, 2}, Case{0, 0, 0}}) {
        const FixedRect r(c.fixed, c.fixed, c.fixed, c.fixed);
        EXPECT_EQ(r.left(false), c.floored) << c.fixed;
        EXPECT_EQ(r.left(true), c.ceiled) << c.fixed;
        EXPECT_EQ(r.bottom(true), c.ceiled) << c.fixed;
    }
    const FixedRect r(5, 2, 33, 18);
    // The flags choose rounding up for the near and far edge in turn: 5 / 4 floors to 1 and 33 / 4
    // rounds up to 9.
    EXPECT_EQ(r.width(false, true), 9 - 1);
    EXPECT_EQ(r.height(true, false), 4 - 1);
    // The null rectangle's edges do not overflow.
    EXPECT_EQ(FixedRect().left(true), 536870912);
}

TEST(FixedRect, ScaledFloorsTheCornerAndRoundsUpTheFarEdge) {
    // Edges become whole pixels before scaling: 5 floors to pixel 1 and 9 rounds up to 3, so a
    // factor of 2 gives pixels 2 and 6, or 8 and 24 in fixed point.
    EXPECT_EQ(FixedRect(5, 5, 9, 9).scaled(2.0f, 2.0f), FixedRect(8, 8, 24, 24));
    // Scaled results are rounded again: the right edge is 3 * 1.5 = 4.5, then 5 pixels, or 20.
    EXPECT_EQ(FixedRect(4, 8, 9, 17).scaled(1.5f, 0.5f), FixedRect(4, 4, 20, 12));
    EXPECT_TRUE(FixedRect().scaled(2.0f, 2.0f).isNull());
}

TEST(FixedRect, FromViewportOrdersTheCorners) {
    const RO64::Viewport viewport = {{160, -120, 511}, {160, 120, 511}};
    const int16_t plain[4] = {1, 1, -1, -1};
    // The centre is 160 and the half width 160, so x runs from 0 to 320 pixels, or 1280 in
    // quarters. The negative y scale would swap top and bottom without the ordering.
    EXPECT_EQ(FixedRect::fromViewport(viewport, plain), FixedRect(0, 0, 1280, 960));
    const int16_t doubled[4] = {2, 1, -2, -1};
    // Doubling the x factors gives 160 ± 320, so the rectangle extends past the left of the
    // screen.
    EXPECT_EQ(FixedRect::fromViewport(viewport, doubled), FixedRect(-640, 0, 1920, 960));
}

} // namespace
