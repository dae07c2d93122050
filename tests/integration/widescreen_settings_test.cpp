// The widescreen geometry for a display ratio, and the switch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "integration/src/widescreen_settings.h"

namespace {

TEST(WidescreenSettings, GeometryFollowsTheRatio) {
    struct Case {
        double ratio;
        double extension;
        int32_t margin;
    };
    // Each side gains half of what a 240-line picture is wider than 320 pixels: for 16:9, (426.67
    // - 320) / 2 = 53.33. The margin is that value rounded up plus 64, so 54 + 64 = 118. A NaN or
    // negative ratio counts as no extension.
    const Case cases[] = {
        {16.0 / 9.0, 160.0 / 3.0, 118}, // 53.33 pixels on each side
        {4.0 / 3.0, 0.0, 64},
        {21.0 / 9.0, 120.0, 184},
        {16.0 / 10.0, 32.0, 96},
        {1.0, 0.0, 64}, // narrower than 4:3: no extension
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 64},
        {-2.0, 0.0, 64},
    };
    for (const Case& c : cases) {
        set_widescreen_ratio(c.ratio);
        const WidescreenGeometry g = widescreen_geometry();
        EXPECT_NEAR(g.sideExtension, c.extension, 1e-9) << "ratio " << c.ratio;
        EXPECT_EQ(g.cullMargin, c.margin) << "ratio " << c.ratio;
    }
}

TEST(WidescreenSettings, AbsurdRatiosKeepTheMarginInRange) {
    for (double ratio : {1e300, std::numeric_limits<double>::infinity()}) {
        set_widescreen_ratio(ratio);
        const WidescreenGeometry g = widescreen_geometry();
        EXPECT_TRUE(std::isfinite(g.sideExtension));
        EXPECT_GT(g.cullMargin, 64);
        // The distance from the int32_t limit leaves room for adding screen coordinates to the
        // margin without overflow.
        EXPECT_LT(g.cullMargin, std::numeric_limits<int32_t>::max() - 1000);
        EXPECT_EQ(g.cullMargin, static_cast<int32_t>(std::ceil(g.sideExtension)) + 64);
    }
}

TEST(WidescreenSettings, SwitchStartsOffAndFollowsTheSetter) {
    // Holds only while no earlier test in the process leaves the switch on, so this test ends with
    // it off.
    EXPECT_FALSE(widescreen_enabled());
    set_widescreen_enabled(true);
    EXPECT_TRUE(widescreen_enabled());
    set_widescreen_enabled(false);
    EXPECT_FALSE(widescreen_enabled());
}

} // namespace
