// Raw RDP command lists drawn by the application on lavapipe with the validation layer, as a game
// draws them: walked by the interpreter, rendered at the list's full sync and written back into
// guest memory, where the test reads the 16-bit pixels; or shown by the VI in a window of a whole
// multiple of the picture's size, whose pixels the test reads. A test computes what it expects
// from the RDP's own definition of each command, with the helpers below.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/application.h"
#include "tests/render/application_fixture.h"
#include "tests/render/rdp_command_list.h"

namespace render_test {

// RGBA5551 from 5-bit channels and the alpha bit.
constexpr uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 1) {
    return uint16_t((r & 31) << 11 | (g & 31) << 6 | (b & 31) << 1 | (a & 1));
}

// A 5-bit channel as the RDP widens it to 8 bits.
constexpr uint32_t widen5(uint32_t five) { return five << 3 | five >> 2; }

// The RDP's floor(n / d) for a positive d, whatever n's sign.
constexpr int64_t floorDiv(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// Texels whose neighbours differ by four 5-bit steps in a channel (repeating every 8 texels), so
// that a filter half a texel off moves a pixel by more than the rounding of a step.
constexpr uint16_t rampTexel(uint32_t s, uint32_t t) {
    return rgba5551(s * 4, t * 4, 28 - ((s * 5 + t * 3) & 7) * 4);
}

enum class Filter { Point, ThreeTexel, Bilinear };

// What the RDP's texture unit gives at S and T (10.5) of a size × size texture, clamped at its
// edges: the texel at floor(S, T), or filtered from it with the 5-bit fraction over three texels
// (the triangle of the four that holds the sample) or, bilinear, all four. 8-bit channels.
inline std::array<double, 3> rdpTexel(uint16_t (*texel)(uint32_t, uint32_t), uint32_t size, int64_t s, int64_t t,
                                      Filter filter) {
    const int64_t i = floorDiv(s, 32), j = floorDiv(t, 32);
    const double fx = filter == Filter::Point ? 0.0 : double(s - i * 32) / 32.0;
    const double fy = filter == Filter::Point ? 0.0 : double(t - j * 32) / 32.0;
    std::array<double, 3> result{};
    for (uint32_t channel = 0; channel < 3; channel++) {
        const auto at = [&](int64_t u, int64_t v) {
            const uint16_t value = texel(uint32_t(std::clamp<int64_t>(u, 0, size - 1)),
                                         uint32_t(std::clamp<int64_t>(v, 0, size - 1)));
            return double(widen5(value >> (11 - channel * 5) & 31));
        };
        const double t00 = at(i, j), t10 = at(i + 1, j), t01 = at(i, j + 1), t11 = at(i + 1, j + 1);
        if (filter == Filter::Bilinear) {
            result[channel] = (t00 * (1 - fx) + t10 * fx) * (1 - fy) + (t01 * (1 - fx) + t11 * fx) * fy;
        } else if (fx + fy < 1.0) {
            result[channel] = t00 + fx * (t10 - t00) + fy * (t01 - t00);
        } else {
            result[channel] = t11 + (1 - fx) * (t01 - t11) + (1 - fy) * (t10 - t11);
        }
    }
    return result;
}

// 8-bit channels as the 16-bit colour image keeps them, opaque.
inline uint16_t toRGBA5551(const std::array<double, 3>& c) {
    return rgba5551(uint32_t(c[0] / 8), uint32_t(c[1] / 8), uint32_t(c[2] / 8));
}

class RDPPixels : public ApplicationTest {
protected:
    static constexpr uint32_t Width = 320;
    static constexpr uint32_t Height = 240;
    static constexpr uint32_t TextureAddress = 0x200000;
    static constexpr uint32_t ListAddress = 0x300000;
    static constexpr uint16_t Background = rgba5551(3, 20, 9);
    // Other mode H: the cycle types, texture filters and no dithering (exact pixels).
    static constexpr uint32_t OneCycle = 0;
    static constexpr uint32_t TwoCycle = 1u << 20;
    static constexpr uint32_t CopyCycle = 2u << 20;
    static constexpr uint32_t FillCycle = 3u << 20;
    static constexpr uint32_t PointFilter = 0;
    static constexpr uint32_t BilinearFilter = 2u << 12;
    static constexpr uint32_t NoDither = 3u << 6 | 3u << 4;
    // Other mode L: the combined colour over memory by its alpha, whose alpha is the texel's.
    static constexpr uint32_t Opaque = 1u << 22;

    void SetUp() override {
        ApplicationTest::SetUp();
        fillBackground();
        app = makeApplication(offscreenSeams(Width * windowScale, Height * windowScale));
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(), RO64::SetupResult::Success);
        testing::internal::GetCapturedStdout();
        // A first retrace sizes the window's swap chain.
        showPicture();
        app->updateScreen();
        app->presentQueue->waitForPresented(app->state->presentCounter);
    }

    void TearDown() override {
        if (app != nullptr) {
            app->workloadQueue->waitForProcessed(app->state->workloadCounter);
            app->end();
        }
        ApplicationTest::TearDown();
    }

    void fillBackground() {
        for (uint32_t i = 0; i < Width * Height; i++) {
            rdram.write16(FramebufferAddress + i * 2, Background);
        }
    }

    // The list's start: the 16-bit colour image and a scissor over all of it.
    RDPCommandList frame() {
        RDPCommandList list;
        list.setColorImage(0, 2, Width, FramebufferAddress);
        list.setScissor(0, 0, RDPCommandList::px(Width), RDPCommandList::px(Height));
        return list;
    }

    // A 16-bit RGBA texture of `size` × `size` texels in guest memory, loaded into TMEM at 0 and
    // described by tile 0 (no mask, so clamped outside it).
    void loadTexture(RDPCommandList& list, uint32_t size, const std::function<uint16_t(uint32_t, uint32_t)>& texel) {
        for (uint32_t t = 0; t < size; t++) {
            for (uint32_t s = 0; s < size; s++) {
                rdram.write16(TextureAddress + (t * size + s) * 2, texel(s, t));
            }
        }
        RDPCommandList::Tile tile;
        tile.line = size * 2 / 8;
        list.setTextureImage(0, 2, size, TextureAddress);
        list.setTile(7, tile);
        list.loadTile(7, 0, 0, RDPCommandList::px(size - 1), RDPCommandList::px(size - 1));
        list.pipeSync();
        list.setTile(0, tile);
        list.setTileSize(0, 0, 0, RDPCommandList::px(size - 1), RDPCommandList::px(size - 1));
    }

    // Walks the list, which ends in a full sync; its pixels are in guest memory once the frame
    // is finished, as when the game sees the DP interrupt.
    void run(RDPCommandList list) {
        list.fullSync();
        for (size_t i = 0; i < list.words.size(); i++) {
            rdram.write32(ListAddress + uint32_t(i) * 4, list.words[i]);
        }
        app->processDisplayLists(rdram.base(), ListAddress, ListAddress + uint32_t(list.words.size()) * 4, false);
        app->state->finishRenderToRAM(true);
    }

    uint16_t pixel(uint32_t x, uint32_t y) { return rdram.read16(FramebufferAddress + (y * Width + x) * 2); }

    // The picture of the last list as the VI shows it in the window: 0xAARRGGBB pixels, one
    // native pixel a square of windowScale × windowScale.
    rhi_test::OffscreenSwapChain::PresentRecord shownPicture() {
        app->workloadQueue->waitForProcessed(app->state->workloadCounter);
        const size_t presents = offscreen->records().size();
        showPicture();
        app->updateScreen();
        app->presentQueue->waitForPresented(app->state->presentCounter);
        app->presentQueue->waitForIdle();
        EXPECT_TRUE(offscreen->waitForPresents(presents + 1));
        return offscreen->records().back();
    }

    // Compares every pixel of the image with `expected`, which a channel tolerance (in 5-bit
    // steps) may widen; returns the number of wrong pixels and reports the first few.
    uint32_t countWrong(const std::function<uint16_t(uint32_t, uint32_t)>& expected, uint32_t tolerance = 0,
                        const std::string& what = "") {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint16_t seen = pixel(x, y);
                const uint16_t want = expected(x, y);
                if (!agrees(seen, want, tolerance) && wrong++ < 4) {
                    char text[96];
                    std::snprintf(text, sizeof(text), "(%u,%u): %04X, expected %04X", x, y, seen, want);
                    ADD_FAILURE() << what << " " << text;
                }
            }
        }
        return wrong;
    }

    static bool agrees(uint16_t seen, uint16_t want, uint32_t tolerance) {
        if ((seen & 1) != (want & 1)) {
            return false;
        }
        for (uint32_t shift : {11u, 6u, 1u}) {
            const int difference = int(seen >> shift & 31) - int(want >> shift & 31);
            if (uint32_t(std::abs(difference)) > tolerance) {
                return false;
            }
        }
        return true;
    }

    uint32_t windowScale = 1;  // set before SetUp
    std::unique_ptr<RO64::Application> app;
};

} // namespace render_test
