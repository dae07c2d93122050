/*
 * Checks how the VI's picture is fitted into a window and when its texels land on whole window
 * pixels, against fixed expected values. The first two tests pass a window size, registers, scale,
 * divisor and border choice to computeOutputRect and compare the viewport and scissor that come
 * back. The last gives viewports and texel counts straight to mapsTexelsToWholePixels. Nothing is
 * drawn, and no state passes between cases.
 */
#include "ro64/render/vi_output_rect.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/render/present_fixtures.h"

namespace {

using RO64::VIRegisterSnapshot;
using render_test::ntsc320;

struct RectCase {
    const char* name;
    uint32_t windowWidth, windowHeight;
    RO64::float2 scale;
    uint32_t divisor;
    bool removeBorders;
    rhi::RenderViewport viewport;
    rhi::RenderRect scissor;
};

TEST(VIOutputRect, FitsAndCentresTheImage) {
    // The tighter window side sets the size and the rest is split evenly: 1080 lines at 4:3 give a
    // width of 1440, leaving (1920 - 1440) / 2 = 240 on the left. The viewport holds a width and
    // height but the scissor holds edges, so its right is 240 + 1440 = 1680.
    const std::vector<RectCase> cases = {
        {"4:3 in 1080p", 1920, 1080, {1, 1}, 1, true, {240, 0, 1440, 1080, 0, 1}, {240, 0, 1680, 1080}},
        {"4:3 in 720p", 1280, 720, {3, 3}, 1, true, {160, 0, 960, 720, 0, 1}, {160, 0, 1120, 720}},
        // The output scale of a 16:9 target over a 4:3 game fills a 16:9 window.
        {"16:9 scale", 1920, 1080, {4, 3}, 1, true, {0, 0, 1920, 1080, 0, 1}, {0, 0, 1920, 1080}},
        {"downsampled", 1920, 1080, {4, 4}, 2, true, {240, 0, 1440, 1080, 0, 1}, {240, 0, 1680, 1080}},
        // Wider than the window: bars above and below.
        {"tall window", 800, 1000, {1, 1}, 1, true, {0, 200, 800, 600, 0, 1}, {0, 200, 800, 800}},
        // With the borders kept the frame is the console's whole 320 × 240.
        {"borders kept", 1920, 1080, {1, 1}, 1, false, {240, 0, 1440, 1080, 0, 1}, {240, 0, 1680, 1080}},
        {"half pixels", 1001, 750, {1, 1}, 1, true, {0.5f, 0, 1000, 750, 0, 1}, {1, 0, 1001, 750}},
        {"no window", 0, 0, {1, 1}, 1, true, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RO64::VIOutputRect rect =
            RO64::computeOutputRect(c.windowWidth, c.windowHeight, ntsc320(), c.scale, c.divisor, c.removeBorders);
        EXPECT_FLOAT_EQ(rect.viewport.x, c.viewport.x);
        EXPECT_FLOAT_EQ(rect.viewport.y, c.viewport.y);
        EXPECT_FLOAT_EQ(rect.viewport.width, c.viewport.width);
        EXPECT_FLOAT_EQ(rect.viewport.height, c.viewport.height);
        EXPECT_EQ(rect.viewport.maxDepth, 1.0f);
        EXPECT_EQ(rect.scissor.left, c.scissor.left);
        EXPECT_EQ(rect.scissor.top, c.scissor.top);
        EXPECT_EQ(rect.scissor.right, c.scissor.right);
        EXPECT_EQ(rect.scissor.bottom, c.scissor.bottom);
    }
}

TEST(VIOutputRect, AnImageWithoutAreaIsEmpty) {
    // The default snapshot describes no picture and the divisor is 0 as well, so the result must
    // be empty even with nothing to divide by.
    VIRegisterSnapshot blank;
    const RO64::VIOutputRect rect = RO64::computeOutputRect(1280, 720, blank, {1, 1}, 0, true);
    EXPECT_EQ(rect.viewport.width, 0.0f);
    EXPECT_EQ(rect.scissor.right, 0);
}

// Both axes need a whole number of pixels per texel, at least one, and a start on a pixel edge:
// 960 / 320 = 3 passes, while 480 / 320 = 1.5 and 320 / 640 = 0.5 do not.
TEST(VIOutputRect, TexelsOnWholePixelsOnlyAtWholeScalesAndPlaces) {
    const struct {
        const char* name;
        rhi::RenderViewport viewport;
        RO64::float2 texels;
        bool whole;
    } cases[] = {
        {"one pixel a texel", {0, 0, 960, 720}, {960, 720}, true},
        {"three pixels a texel, centred on whole pixels", {160, 0, 960, 720}, {320, 240}, true},
        {"a fraction of a pixel a texel", {0, 0, 1000, 720}, {960, 720}, false},
        {"one and a half pixels a texel", {0, 0, 480, 360}, {320, 240}, false},
        {"a texel over less than a pixel", {0, 0, 320, 240}, {640, 480}, false},
        {"placed between pixels", {80.5f, 0, 960, 720}, {320, 240}, false},
        {"whole across, not down", {0, 0, 960, 700}, {320, 240}, false},
        {"no image", {0, 0, 0, 0}, {320, 240}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RO64::mapsTexelsToWholePixels(c.viewport, c.texels), c.whole) << c.name;
    }
}

} // namespace
