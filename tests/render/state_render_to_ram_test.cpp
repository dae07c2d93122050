// The State's render-to-RAM path on the frame pipeline's framebuffer renderer: a frame drawn
// through the RDP is rendered on the State's worker and its pixels are read back into guest
// memory at the full sync, on lavapipe with the validation layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/application.h"
#include "tests/render/application_fixture.h"

namespace {

constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t NoDither = 3u << 6 | 3u << 4;
constexpr uint32_t OpaqueOneCycle = 1u << 22;
// (0 - 0) × 0 + primitive, in both cycles, colour and alpha.
constexpr uint64_t PrimCombiner =
    uint64_t(15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 | 3u << 6 | 7u << 3 | 3u)
        << 32 |
    (15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u);

// A 5-bit channel widened to 8 bits the way the RDP widens it, so that it converts back exactly.
constexpr uint32_t widen(uint32_t five) { return five << 3 | five >> 2; }
constexpr uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b) { return uint16_t(r << 11 | g << 6 | b << 1 | 1); }

class StateRenderToRAMTest : public render_test::ApplicationTest {};

TEST_F(StateRenderToRAMTest, DrawnPixelsAreWrittenBackIntoGuestMemory) {
    const uint16_t background = rgba5551(3, 20, 9);
    const uint16_t fill = rgba5551(30, 2, 17);
    const uint32_t prim[3] = {25, 10, 5};
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            rdram.write16(FramebufferAddress + (y * 320 + x) * 2, background);
        }
    }

    auto app = makeApplication();
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), RO64::SetupResult::Success);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(app->state->framebufferRenderer, nullptr);

    RO64::RDP& rdp = *app->state->rdp;
    rdp.setScissor(0, 0, 0, 320 << 2, 240 << 2);
    rdp.setColorImage(0, 2, 320, FramebufferAddress);
    // Rows 0 to 19 in the fill colour, then a one-cycle rectangle of the primitive colour; no
    // dithering, so that the read-back pixels are exact.
    rdp.setOtherMode(FillCycle | NoDither, 0);
    rdp.setFillColor(uint32_t(fill) << 16 | fill);
    rdp.fillRect(0, 0, 319 << 2, 19 << 2);
    rdp.setOtherMode(NoDither, OpaqueOneCycle);
    rdp.setCombine(PrimCombiner);
    rdp.setPrimColor(0, 0, widen(prim[0]) << 24 | widen(prim[1]) << 16 | widen(prim[2]) << 8 | 0xFF);
    rdp.fillRect(40 << 2, 30 << 2, 80 << 2, 60 << 2);
    app->state->fullSync();
    // The frame may still be drawn as the full sync returns; its pixels are in guest memory
    // once it is finished, as they are when the game sees the DP interrupt.
    app->state->finishRenderToRAM(true);

    const uint16_t primPixel = rgba5551(prim[0], prim[1], prim[2]);
    const struct {
        const char* where;
        uint32_t x, y;
        uint16_t expected;
    } cases[] = {
        {"filled row", 5, 10, fill},
        {"filled row end", 319, 19, fill},
        {"rectangle", 40, 30, primPixel},
        {"rectangle corner", 79, 59, primPixel},
        // Rows the frame drew in go through the target and back unchanged.
        {"beside the rectangle, in a drawn row", 200, 45, background},
        {"right of the rectangle", 80, 40, background},
        {"below everything drawn", 60, 100, background},
    };
    for (const auto& c : cases) {
        const uint16_t value = rdram.read16(FramebufferAddress + (c.y * 320 + c.x) * 2);
        EXPECT_EQ(value, c.expected) << c.where << std::hex << ": 0x" << value;
    }

    app->workloadQueue->waitForProcessed(app->state->workloadCounter);
    app->end();
}

} // namespace
