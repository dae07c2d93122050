/*
 * Checks how raw video interface registers turn into a framebuffer address, size, scales and
 * gamma, then how a short history of them yields a frame rate, and last how depth and colour
 * values convert. The snapshot tests start from one known mode, change a register or two and read
 * the derived values again, so expectations depend on the changes made before them. Each call to
 * the helper gives a fresh copy, which the comparisons use as their unmodified side.
 */
#include <gtest/gtest.h>

#include "ro64/common/vi/color_conversions.h"
#include "ro64/common/vi/vi_history.h"
#include "ro64/common/vi/vi_register_snapshot.h"

namespace {

using RO64::VIFramebufferSize;
using RO64::VIRegisterSnapshot;

// A 320-pixel 16-bit NTSC mode with a scale of 1.0 on both axes.
VIRegisterSnapshot ntsc320() {
    VIRegisterSnapshot vi;
    vi.status = 0x3002; // 16-bit
    vi.origin = 0x1000;
    vi.width = 320;
    // The active area is 748 - 108 = 640 pixels wide and (511 - 37) / 2 = 237 lines high, as the
    // vertical register counts half lines.
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(VIRegisterSnapshot, FramebufferAddressIsOneLineBeforeTheOrigin) {
    VIRegisterSnapshot vi = ntsc320();
    EXPECT_EQ(vi.fbAddress(), 0xD80u);
    EXPECT_EQ(vi.fbSiz(), 2u);
    // One 16-bit line is 320 * 2 = 640 bytes, so two lines are 1280. The 32-bit case below also
    // gives 1280, but from one line of 320 * 4, because assigning the status clears the serrate
    // bit.
    vi.status |= 0x40; // serrate, odd field: two lines
    vi.current = 1;
    EXPECT_EQ(vi.fbAddress(), 0x1000u - 1280);
    vi.status = 0x3003; // 32-bit
    EXPECT_EQ(vi.fbAddress(), 0x1000u - 1280);
    EXPECT_EQ(vi.fbSiz(), 3u);
    vi.origin = 0x400; // less than a line: the origin itself
    EXPECT_EQ(vi.fbAddress(), 0x400u);
    vi.status = 0; // blank
    EXPECT_EQ(vi.fbAddress(), 0x400u);
    EXPECT_EQ(vi.fbSiz(), 0u);
    EXPECT_FALSE(vi.visible());
    EXPECT_TRUE(ntsc320().visible());
}

// The height passes to the next multiple of four even when it is one already: 237 gives 240, but
// 240 gives 244. A zero width, a zero scale or a reversed vertical range gives 0 by 0.
TEST(VIRegisterSnapshot, DimensionsRoundTheLineCountToFours) {
    struct Case {
        uint32_t vStart;
        uint32_t width;
        uint32_t xScale;
        uint32_t yScale;
        VIFramebufferSize size;
    };
    const Case cases[] = {
        {(37u << 16) | 511u, 320, 0x200, 0x400, {320, 240}}, // 237 lines
        {(37u << 16) | 517u, 320, 0x200, 0x400, {320, 244}}, // 240 lines
        {(37u << 16) | 511u, 640, 0x400, 0x800, {640, 476}}, // y scale 2.0: 474 lines
        {(37u << 16) | 511u, 0, 0x200, 0x400, {0, 0}},       // blank width
        {(37u << 16) | 511u, 320, 0, 0x400, {0, 0}},         // no x scale
        {(37u << 16) | 511u, 320, 0x200, 0, {0, 0}},         // no y scale
        {(511u << 16) | 37u, 320, 0x200, 0x400, {0, 0}},     // start after end
    };
    for (const Case& c : cases) {
        VIRegisterSnapshot vi = ntsc320();
        vi.vStart = c.vStart;
        vi.width = c.width;
        vi.xScale = c.xScale;
        vi.yScale = c.yScale;
        const VIFramebufferSize size = vi.fbDimensions();
        EXPECT_EQ(size.width, c.size.width) << c.width << " " << c.vStart;
        EXPECT_EQ(size.height, c.size.height) << c.width << " " << c.vStart;
    }
    // Interlaced with a narrow active width: the framebuffer is half as wide.
    VIRegisterSnapshot serrated = ntsc320();
    serrated.status |= 0x40;
    // The active width drops to 208 - 108 = 100 pixels, and the register width of 320 is halved to
    // 160.
    serrated.hStart = (108u << 16) | 208u;
    EXPECT_EQ(serrated.fbDimensions().width, 160u);
}

TEST(VIRegisterSnapshot, ScalesOffsetsGammaAndComparisons) {
    VIRegisterSnapshot vi = ntsc320();
    // The upper half holds the offset and the lower half the scale, both in units of 1/1024: 0x200
    // reads as 0.5. The inverse of an x scale of 0x200 is therefore 2, and a zero scale gives 0
    // instead of a division by zero.
    vi.yScale = (0x200u << 16) | 0x400u;
    EXPECT_FLOAT_EQ(vi.xScaleInverse(), 2.0f);
    EXPECT_FLOAT_EQ(vi.yOffsetFactor(), 0.5f);
    EXPECT_EQ(vi.gamma(), 1.0f);
    vi.status |= 0x8;
    EXPECT_FLOAT_EQ(vi.gamma(), 0.45454544f);
    vi.xScale = 0;
    EXPECT_EQ(vi.xScaleInverse(), 0.0f);

    VIRegisterSnapshot other = ntsc320();
    other.origin = 0x2000;
    other.xScale |= 0xF0000000u; // bits outside the fields
    // Inequality sees the new origin, while the display area ignores both the origin and the stray
    // scale bits. A change of one in the horizontal range is enough to make the areas differ.
    EXPECT_TRUE(other != ntsc320());
    EXPECT_TRUE(other.sameDisplayArea(ntsc320()));
    other.hStart += 1;
    EXPECT_FALSE(other.sameDisplayArea(ntsc320()));
}

TEST(VIHistory, KeepsTheLastThreeAndReadsTheFrameRate) {
    RO64::VIHistory history;
    EXPECT_EQ(history.frameRate(), 0u);
    for (uint32_t i = 1; i <= 4; ++i) {
        VIRegisterSnapshot vi;
        vi.origin = i;
        history.pushVI(vi, i * 10);
    }
    EXPECT_EQ(history.getVI().vi.origin, 4u);
    EXPECT_EQ(history.getVI().frameCount, 40u);
    // A rate needs three equal intervals: after 2, 2, 2 it is 60 / 2 = 30. Pushing 3 leaves 2, 2,
    // 3, which disagree, so the rate returns to 0.
    history.pushInterval(2);
    history.pushInterval(2);
    EXPECT_EQ(history.frameRate(), 0u);
    history.pushInterval(2);
    EXPECT_EQ(history.frameRate(), 30u);
    history.pushInterval(3);
    EXPECT_EQ(history.frameRate(), 0u);
}

TEST(ColorConversions, DepthAndColours) {
    EXPECT_EQ(RO64::depthFromN64(0xFFFF), 1.0f);
    EXPECT_EQ(RO64::depthFromN64(0), 0.0f);
    EXPECT_FLOAT_EQ(RO64::depthFromN64(0x2000), float(0x20000) / 262143.0f); // exponent 1, mantissa 0

    struct Case {
        RO64::float4 color;
        uint32_t packed;
    };
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, 0xFF7F00FFu},      // 127.5 rounds down
        {{1, 0.6f, 0, 2}, 0xFF9900FFu},      // 153 exactly; 2 clamps
        {{191.25f / 255, 63.75f / 255, -1, 0}, 0xBF400000u},
        {{NAN, 0, 0, 1}, 0x000000FFu},
    };
    // Rounding goes to the nearest value: 191.25 becomes 0xBF and 63.75 becomes 0x40. Negative
    // components and NaN become 0.
    for (const Case& c : cases) {
        EXPECT_EQ(RO64::colorToRGBA8(c.color), c.packed) << std::hex << c.packed;
    }
    EXPECT_EQ(RO64::colorFromRGBA8(0xFF8000C0u), RO64::float4(1, 128.0f / 255, 0, 192.0f / 255));
    // Five-bit channels widen to eight bits, so 31 becomes 255 and 1 becomes 8; the lowest bit is
    // alpha.
    EXPECT_EQ(RO64::colorFromRGBA5551(0xF801), RO64::float4(1, 0, 0, 1));
    EXPECT_EQ(RO64::colorFromRGBA5551(0x0842), RO64::float4(8.0f / 255, 8.0f / 255, 8.0f / 255, 0));
}

} // namespace
