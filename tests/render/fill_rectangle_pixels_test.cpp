// Fill rectangles as the RDP draws them, read back from guest memory: cut by the scissor like
// every primitive, and writing the fill colour's bits as they stand, the alpha bit included and,
// in a 16-bit image, the colour's high half at even x and its low half at odd x.
#include <string>

#include "tests/render/rdp_pixels_fixture.h"

namespace {

using render_test::RDPCommandList;
using render_test::rgba5551;

// A rectangle of whole pixels, both corners included as fill mode includes them.
struct Box {
    uint32_t left, top, right, bottom;
    bool covers(uint32_t x, uint32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

Box intersection(const Box& a, const Box& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

class FillRectanglePixels : public render_test::RDPPixels {
protected:
    static constexpr uint32_t DepthAddress = 0x180000;

    void fill(RDPCommandList& list, const Box& box, uint32_t color) {
        list.setFillColor(color);
        list.fillRectangle(RDPCommandList::px(box.left), RDPCommandList::px(box.top), RDPCommandList::px(box.right),
                           RDPCommandList::px(box.bottom));
    }
};

TEST_F(FillRectanglePixels, FillsAreCutByTheScissorAndWriteTheirColoursBits) {
    struct Case {
        const char* name;
        Box box;
        uint32_t color;
    };
    const Box scissor = {40, 30, 199, 149};
    const Case cases[] = {
        {"across the scissor's corner, alpha bit set", {20, 10, 99, 79}, 0xA53FA53F},
        {"wholly outside the scissor", {220, 160, 299, 229}, 0x07C107C1},
        {"two halves, inside", {101, 91, 150, 140}, 0x170D213D},
        {"two halves, across the scissor's edge from an odd x", {181, 35, 230, 60}, 0xF8000003},
    };
    RDPCommandList list = frame();
    list.setScissor(RDPCommandList::px(scissor.left), RDPCommandList::px(scissor.top),
                    RDPCommandList::px(scissor.right + 1), RDPCommandList::px(scissor.bottom + 1));
    list.setOtherMode(FillCycle | NoDither, 0);
    for (const Case& c : cases) {
        fill(list, c.box, c.color);
    }
    run(list);
    const uint32_t wrong = countWrong([&](uint32_t x, uint32_t y) {
        uint16_t value = Background;
        for (const Case& c : cases) {
            if (intersection(c.box, scissor).covers(x, y)) {
                value = uint16_t((x & 1) != 0 ? c.color : c.color >> 16);
            }
        }
        return value;
    });
    EXPECT_EQ(wrong, 0u);
}

// A fill into the depth image before the frame that tests against it becomes a clear of the
// depth target: the scissor cuts that clear as well.
TEST_F(FillRectanglePixels, DepthClearsAreCutByTheScissor) {
    constexpr uint16_t OldDepth = 0x1234 & 0xFFFC;
    for (uint32_t i = 0; i < Width * Height; i++) {
        rdram.write16(DepthAddress + i * 2, OldDepth);
    }
    const Box scissor = {40, 30, 199, 149};
    const Box clear = {20, 10, 99, 79};
    RDPCommandList list;
    list.setColorImage(0, 2, Width, DepthAddress);
    list.setScissor(RDPCommandList::px(scissor.left), RDPCommandList::px(scissor.top),
                    RDPCommandList::px(scissor.right + 1), RDPCommandList::px(scissor.bottom + 1));
    list.setOtherMode(FillCycle | NoDither, 0);
    fill(list, clear, 0xFFFCFFFC);
    list.pipeSync();
    // Then the colour image, drawn with a depth test and update at a rectangle of its own.
    list.setColorImage(0, 2, Width, FramebufferAddress);
    list.setDepthImage(DepthAddress);
    list.setOtherMode(OneCycle | NoDither, Opaque | 0x30 | 0x4);
    list.setCombine({15, 15, 31, 3, 7, 7, 7, 3}, {15, 15, 31, 3, 7, 7, 7, 3});
    list.setPrimColor(0xFF0000FF);
    list.fillRectangle(RDPCommandList::px(150), RDPCommandList::px(100), RDPCommandList::px(160),
                       RDPCommandList::px(110));
    run(list);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < Height; y++) {
        for (uint32_t x = 0; x < Width; x++) {
            if (x >= 150 && x < 160 && y >= 100 && y < 110) {
                continue;  // the rectangle's own depth
            }
            const uint16_t depth = rdram.read16(DepthAddress + (y * Width + x) * 2) & 0xFFFC;
            const uint16_t expected = intersection(clear, scissor).covers(x, y) ? 0xFFFC : OldDepth;
            if (depth != expected && wrong++ < 4) {
                ADD_FAILURE() << "depth at (" << x << "," << y << "): " << std::hex << depth << ", expected "
                              << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
