#include "ro64/render/draw_rect_mapping.h"

#include <gtest/gtest.h>

namespace {

using RO64::FixedRect;

// A rectangle from native pixels (left, top) to (right, bottom).
FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

TEST(DrawRectMapping, OriginsAnchorSqueezeAndSnapEdges) {
    // A 320-pixel framebuffer drawn at (3, 2), squeezed by 3/4 toward the anchors.
    struct Case {
        uint16_t origin;
        float ext;
        int32_t misalignment;
        int32_t left;
        int32_t right;
    };
    const Case cases[] = {
        {0, 1.0f, 0, 90, 630},      // left edge: anchored at 0
        {0, 1.0f, 1, 89, 629},
        {0, 0.0f, 1, 209, 749},     // no extension: every origin anchors at the centre
        {512, 1.0f, 1, 209, 749},
        {512, 0.0f, 0, 210, 750},
        {1024, 1.0f, 1, 329, 869},  // right edge
        {1024, 0.0f, 1, 209, 749},
        {2048, 1.0f, 1, 210, 750},  // no origin: centred, never snapped or shifted
        {2048, 0.0f, 0, 210, 750},
    };
    const RO64::float4 scale = {3.0f, 2.0f, 0.0f, 0.0f};
    for (const Case& c : cases) {
        const FixedRect rect = pixels(40, 20, 280, 200);
        const rhi::RenderRect s = RO64::scissorFromRect(rect, scale, 320, 0.75f, c.ext, c.misalignment, c.origin,
                                                        c.origin);
        EXPECT_EQ(s.left, c.left) << c.origin << " ext " << c.ext;
        EXPECT_EQ(s.right, c.right) << c.origin << " ext " << c.ext;
        EXPECT_EQ(s.top, 40);
        EXPECT_EQ(s.bottom, 400);
        const rhi::RenderViewport v = RO64::viewportFromRect(rect, scale, 320, 0.75f, c.ext, float(c.misalignment),
                                                             c.origin, c.origin);
        EXPECT_EQ(v.x, float(c.left)) << c.origin << " ext " << c.ext;
        EXPECT_EQ(v.width, float(c.right - c.left)) << c.origin << " ext " << c.ext;
        EXPECT_EQ(v.y, 40.0f);
        EXPECT_EQ(v.height, 360.0f);
        EXPECT_EQ(v.minDepth, 0.0f);
        EXPECT_EQ(v.maxDepth, 1.0f);
    }
}

TEST(DrawRectMapping, AnchoredEdgesSnapToTheRoundedVerticalScale) {
    // Left edge at 41 pixels, anchored at 0, scale 3: 92.25 snaps down to 90, then the
    // misalignment shifts it.
    const FixedRect rect = pixels(41, 0, 100, 10);
    const RO64::float4 scale = {3.0f, 3.0f, 0.0f, 0.0f};
    const rhi::RenderRect s = RO64::scissorFromRect(rect, scale, 320, 0.75f, 1.0f, 1, 0, 2048);
    EXPECT_EQ(s.left, 89);
    const rhi::RenderViewport v = RO64::viewportFromRect(rect, scale, 320, 0.75f, 1.0f, 1.0f, 0, 2048);
    EXPECT_EQ(v.x, 89.0f);
    // The centred right edge is only scaled: (100 - 160) × 0.75 + 160 = 115, × 3.
    EXPECT_EQ(s.right, 345);
    EXPECT_EQ(v.x + v.width, 345.0f);
}

TEST(DrawRectMapping, PlainRectanglesMapToTheirScaledNativePosition) {
    struct Case {
        FixedRect rect;
        RO64::float4 scale;
        rhi::RenderRect scissor;
    };
    const Case cases[] = {
        {pixels(0, 0, 320, 240), {1, 1, 0, 0}, {0, 0, 320, 240}},
        {pixels(16, 8, 304, 232), {2, 2, 0, 0}, {32, 16, 608, 464}},
        // Quarter pixels round up before scaling.
        {FixedRect(1, 1, 5, 5), {3, 3, 0, 0}, {3, 3, 6, 6}},
        {FixedRect(), {2, 2, 0, 0}, {0, 0, 0, 0}},  // null
    };
    for (const Case& c : cases) {
        const rhi::RenderRect s = RO64::scissorFromRect(c.rect, c.scale, 320, 1.0f, 1.0f, 0, 2048, 2048);
        EXPECT_EQ(s.left, c.scissor.left);
        EXPECT_EQ(s.top, c.scissor.top);
        EXPECT_EQ(s.right, c.scissor.right);
        EXPECT_EQ(s.bottom, c.scissor.bottom);
    }
}

TEST(DrawRectMapping, AVerticalScaleBelowOneHalfDoesNotDivideByZero) {
    const rhi::RenderRect s =
        RO64::scissorFromRect(pixels(10, 10, 20, 20), {0.25f, 0.25f, 0, 0}, 320, 1.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(s.left, 2);
    EXPECT_EQ(s.right, 5);
}

} // namespace
