// Texture rectangles as the RDP draws them, read back from guest memory: each pixel shows the
// texel at the S and T that the RDP's fixed-point stepping reaches there (S + DsDx × pixels, in
// 10.5), point sampled or filtered from texel floor(S, T) with the 5-bit fraction; copy mode reads
// past the tile into the TMEM that follows.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/render/rdp_pixels_fixture.h"

namespace {

using render_test::CombinedCycle;
using render_test::Filter;
using render_test::floorDiv;
using render_test::rampTexel;
using render_test::RDPCommandList;
using render_test::rdpTexel;
using render_test::rgba5551;
using render_test::Texel0Cycle;
using render_test::toRGBA5551;
using render_test::widen5;

// Texels that tell every texel of a 32 × 32 texture apart.
uint16_t distinctTexel(uint32_t s, uint32_t t) { return rgba5551(s, t, (s * 7 + t * 3) & 31); }

// A texture rectangle in pixels, with its S10.5 start and S5.10 steps.
struct Rect {
    uint32_t x, y, width, height;
    int16_t s, t, dsdx, dtdy;
    bool flip;

    bool covers(uint32_t px, uint32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }

    // The RDP's S and T at a pixel it covers, in 10.5: stepped from the first pixel in fixed
    // point (S5.10 steps, truncated to 10.5); copy mode steps S by a quarter of DsDx a pixel.
    std::array<int64_t, 2> coordinate(uint32_t px, uint32_t py, bool copy) const {
        const int64_t across = px - x, down = py - y;
        const int64_t stepS = copy ? dsdx / 4 : dsdx;
        return {s + floorDiv(stepS * (flip ? down : across), 32), t + floorDiv(dtdy * (flip ? across : down), 32)};
    }

    void draw(RDPCommandList& list, bool copy) const {
        // Copy mode includes the lower-right pixel; the other modes stop before it.
        const uint32_t inclusive = copy ? 1 : 0;
        list.textureRectangle(0, RDPCommandList::px(x), RDPCommandList::px(y),
                              RDPCommandList::px(x + width - inclusive), RDPCommandList::px(y + height - inclusive), s,
                              t, dsdx, dtdy, flip);
    }
};

constexpr int16_t Texels(double texels) { return int16_t(texels * 32); }  // S10.5
constexpr int16_t Step(double perPixel) { return int16_t(perPixel * 1024); }  // S5.10

class TextureRectanglePixels : public render_test::RDPPixels {
protected:
    // The list's start with a size × size texture in the cycle type and filter given.
    RDPCommandList texturedFrame(uint32_t cycle, uint32_t filter, uint32_t size,
                                 uint16_t (*texel)(uint32_t, uint32_t)) {
        RDPCommandList list = frame();
        // Every frame starts from the background, whatever the one before drew.
        list.setOtherMode(FillCycle | NoDither, 0);
        list.setFillColor(uint32_t(Background) << 16 | Background);
        list.fillRectangle(0, 0, RDPCommandList::px(Width - 1), RDPCommandList::px(Height - 1));
        list.pipeSync();
        loadTexture(list, size, texel);
        list.setOtherMode(cycle | filter | NoDither, cycle == CopyCycle ? 0 : Opaque);
        list.setCombine(Texel0Cycle, cycle == TwoCycle ? CombinedCycle : Texel0Cycle);
        return list;
    }

    // Point-sampled rectangles of the 32 × 32 texture: what each pixel shows, clamped to it.
    uint32_t drawPointSampled(uint32_t cycle, const std::vector<Rect>& rects, const std::string& what) {
        RDPCommandList list = texturedFrame(cycle, PointFilter, 32, distinctTexel);
        for (const Rect& r : rects) {
            r.draw(list, cycle == CopyCycle);
        }
        run(list);
        return countWrong(
            [&](uint32_t x, uint32_t y) {
                for (const Rect& r : rects) {
                    if (r.covers(x, y)) {
                        const auto st = r.coordinate(x, y, cycle == CopyCycle);
                        return distinctTexel(uint32_t(std::clamp<int64_t>(st[0] >> 5, 0, 31)),
                                             uint32_t(std::clamp<int64_t>(st[1] >> 5, 0, 31)));
                    }
                }
                return Background;
            },
            0, what);
    }
};

// Copy mode steps four texels per four pixels at DsDx 4.0, so pixel (x0 + k, y0 + j) shows
// texel (k, j) wherever the rectangle lies.
TEST_F(TextureRectanglePixels, CopyModeShowsEachTexelAtItsPixelWhereverTheRectangleLies) {
    std::vector<Rect> rects;
    const uint32_t corners[][2] = {{200, 100}, {100, 30}, {20, 20}, {60, 150}, {21, 190}, {250, 180}};
    for (const auto& corner : corners) {
        rects.push_back({corner[0], corner[1], 32, 32, 0, 0, Step(4.0), Step(1.0), false});
    }
    EXPECT_EQ(drawPointSampled(CopyCycle, rects, "six positions"), 0u);
}

// Every position in a 32 × 8 block of pixels: frames of up to 30 rectangles, each in a cell of
// 64 × 40 pixels that holds it at any of the offsets.
TEST_F(TextureRectanglePixels, CopyModeIsExactAtEverySubPosition) {
    std::vector<Rect> rects;
    for (uint32_t dy = 0; dy < 8; dy++) {
        for (uint32_t dx = 0; dx < 32; dx++) {
            const uint32_t cell = uint32_t(rects.size());
            rects.push_back({(cell % 5) * 64 + dx, (cell / 5) * 40 + dy, 32, 32, 0, 0, Step(4.0), Step(1.0), false});
            if (rects.size() == 30 || (dy == 7 && dx == 31)) {
                EXPECT_EQ(drawPointSampled(CopyCycle, rects, "offset " + std::to_string(dx) + "," + std::to_string(dy)),
                          0u);
                rects.clear();
            }
        }
    }
}

// One- and two-cycle point sampling at positions and scales magnified, minified and between,
// mirrored and flipped.
TEST_F(TextureRectanglePixels, OneAndTwoCycleRectanglesStepAsTheRDPSteps) {
    struct Case {
        const char* name;
        Rect rect;
    };
    const Case cases[] = {
        {"1:1", {37, 41, 32, 32, 0, 0, Step(1.0), Step(1.0), false}},
        {"2x at (21,23)", {21, 23, 64, 64, 0, 0, Step(0.5), Step(0.5), false}},
        {"2x from S = 3.5", {130, 23, 56, 64, Texels(3.5), 0, Step(0.5), Step(0.5), false}},
        {"8x", {11, 101, 128, 96, Texels(2), Texels(4), Step(0.125), Step(0.125), false}},
        {"three quarters", {150, 120, 40, 40, Texels(1.25), 0, Step(0.75), Step(0.75), false}},
        {"half size", {200, 30, 16, 16, 0, 0, Step(2.0), Step(2.0), false}},
        {"mirrored", {220, 160, 32, 20, Texels(31), Texels(4), Step(-1.0), Step(1.0), false}},
        {"flipped, 16 wide and 8 high", {260, 60, 16, 8, 0, 0, Step(1.0), Step(2.0), true}},
    };
    for (const uint32_t cycle : {OneCycle, TwoCycle}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (cycle == TwoCycle ? ", two cycles" : ", one cycle"));
            EXPECT_EQ(drawPointSampled(cycle, {c.rect}, c.name), 0u);
        }
    }
}

// The 8 × 8 texture at 1:1, 2×, 4× and 8×, each from S = T = 0, 0.5 and -0.5, with the RDP's
// three-texel filter and with four-texel bilinear filtering. The RDP filters in integers where
// the renderer computes in floating point: a channel may differ by one 5-bit step.
TEST_F(TextureRectanglePixels, FilteredRectanglesSampleFromTheTexelAtTheirCoordinate) {
    std::vector<Rect> rects;
    const int16_t starts[] = {0, Texels(0.5), Texels(-0.5)};
    const int scales[] = {1, 2, 4, 8};
    for (uint32_t row = 0; row < 3; row++) {
        uint32_t x = 4;
        for (const int scale : scales) {
            const uint32_t size = 8 * uint32_t(scale);
            const int16_t step = Step(1.0 / scale);
            rects.push_back({x, 4 + row * 78, size, size, starts[row], starts[row], step, step, false});
            x += size + 6;
        }
    }
    for (const bool bilinear : {false, true}) {
        SCOPED_TRACE(bilinear ? "four-texel bilinear" : "three-texel");
        app->userConfig.threePointFiltering = !bilinear;
        RDPCommandList list = texturedFrame(OneCycle, BilinearFilter, 8, rampTexel);
        for (const Rect& r : rects) {
            r.draw(list, false);
        }
        run(list);
        const uint32_t wrong = countWrong(
            [&](uint32_t x, uint32_t y) {
                for (const Rect& r : rects) {
                    if (r.covers(x, y)) {
                        const auto st = r.coordinate(x, y, false);
                        return toRGBA5551(rdpTexel(rampTexel, 8, st[0], st[1],
                                                   bilinear ? Filter::Bilinear : Filter::ThreeTexel));
                    }
                }
                return Background;
            },
            1, bilinear ? "bilinear" : "three-texel");
        EXPECT_EQ(wrong, 0u);
    }
}

using Upscale2D = RO64::UserConfiguration::Upscale2D;

// A window three times the picture's size, rectangles upscaled or kept at the original resolution.
class UpscaledTextureRectanglePixels : public TextureRectanglePixels,
                                       public ::testing::WithParamInterface<Upscale2D> {
protected:
    UpscaledTextureRectanglePixels() { windowScale = 3; }
};

// At three times the resolution a rectangle's texels cover the same areas of the picture as at
// the native one: every window pixel of a native pixel shows the texel that the RDP shows there.
// An upscaled rectangle samples at the window's resolution, so this holds where its texel
// boundaries fall on native pixels; one kept at the original resolution holds it everywhere.
TEST_P(UpscaledTextureRectanglePixels, TexelsCoverTheSameAreasAsAtTheNativeResolution) {
    struct Case {
        const char* name;
        uint32_t cycle;
        Rect rect;
        bool boundariesOnPixels;
    };
    const Case cases[] = {
        {"copy mode, 1:1", CopyCycle, {21, 13, 32, 32, 0, 0, Step(4.0), Step(1.0), false}, true},
        {"1:1 from S = T = 0.5", OneCycle, {60, 13, 32, 32, Texels(0.5), Texels(0.5), Step(1.0), Step(1.0), false},
         false},
        {"2x", OneCycle, {100, 13, 64, 64, 0, 0, Step(0.5), Step(0.5), false}, true},
        {"8x", OneCycle, {170, 13, 128, 96, Texels(2), Texels(4), Step(0.125), Step(0.125), false}, true},
        {"mirrored", TwoCycle, {21, 120, 32, 20, Texels(31), Texels(4), Step(-1.0), Step(1.0), false}, true},
        {"flipped", OneCycle, {60, 120, 16, 8, 0, 0, Step(1.0), Step(0.5), true}, true},
        {"flipped, every other texel", OneCycle, {80, 120, 16, 8, 0, 0, Step(1.0), Step(2.0), true}, false},
        {"three quarters", OneCycle, {100, 120, 40, 40, Texels(1.25), 0, Step(0.75), Step(0.75), false}, false},
        {"the whole texture in 6 pixels", OneCycle, {150, 120, 6, 6, 0, 0, 32768 / 6, 32768 / 6, false}, false},
    };
    const Upscale2D mode = GetParam();
    app->userConfig.upscale2D = mode;
    {
        RDPCommandList list = texturedFrame(OneCycle, PointFilter, 32, distinctTexel);
        for (const Case& c : cases) {
            list.pipeSync();
            list.setOtherMode(c.cycle | NoDither, c.cycle == CopyCycle ? 0 : Opaque);
            list.setCombine(Texel0Cycle, c.cycle == TwoCycle ? CombinedCycle : Texel0Cycle);
            c.rect.draw(list, c.cycle == CopyCycle);
        }
        run(list);
        const auto texelAt = [&](uint32_t x, uint32_t y, const Case** under) -> uint16_t {
            for (const Case& c : cases) {
                if (c.rect.covers(x, y)) {
                    *under = &c;
                    const auto st = c.rect.coordinate(x, y, c.cycle == CopyCycle);
                    return distinctTexel(uint32_t(std::clamp<int64_t>(st[0] >> 5, 0, 31)),
                                         uint32_t(std::clamp<int64_t>(st[1] >> 5, 0, 31)));
                }
            }
            *under = nullptr;
            return Background;
        };
        const Case* under = nullptr;
        EXPECT_EQ(countWrong([&](uint32_t x, uint32_t y) { return texelAt(x, y, &under); }, 0, "native"), 0u);

        const auto picture = shownPicture();
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < Height; y++) {
            for (uint32_t x = 0; x < Width; x++) {
                const uint16_t texel = texelAt(x, y, &under);
                if (under != nullptr && !under->boundariesOnPixels && mode == Upscale2D::All) {
                    continue;
                }
                const uint32_t expected = widen5(texel >> 11 & 31) << 16 | widen5(texel >> 6 & 31) << 8 |
                                          widen5(texel >> 1 & 31);
                for (uint32_t i = 0; i < 9; i++) {
                    const uint32_t shown = picture.pixel(x * 3 + i % 3, y * 3 + i / 3) & 0xFFFFFF;
                    if (shown != expected && wrong++ < 4) {
                        ADD_FAILURE() << (under != nullptr ? under->name : "background") << " (" << x << "," << y
                                      << ") window pixel " << i << ": " << std::hex << shown << ", expected "
                                      << expected;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UpscaledTextureRectanglePixels, ::testing::Values(Upscale2D::All, Upscale2D::Original),
                         [](const auto& info) { return info.param == Upscale2D::All ? "Upscaled" : "Original"; });

// Copy mode does not clamp: a rectangle twice as wide as its 16-texel tile reads on into the
// TMEM that follows, the next line's texels, and past the loaded texels TMEM's zeros.
TEST_F(TextureRectanglePixels, CopyModeReadsPastTheTileIntoTheTMEMThatFollows) {
    constexpr uint32_t Size = 16;
    RDPCommandList list = texturedFrame(CopyCycle, PointFilter, Size, distinctTexel);
    const Rect rect = {40, 40, 2 * Size, Size, 0, 0, Step(4.0), Step(1.0), false};
    rect.draw(list, true);
    run(list);

    // TMEM as the load leaves it: lines of 32 bytes, the 32-bit halves of each 64-bit word
    // exchanged on odd lines; the texture unit reads a texel at line × 32 + s × 2, with the same
    // exchange on odd lines.
    std::array<uint16_t, 2048> tmem{};
    for (uint32_t t = 0; t < Size; t++) {
        for (uint32_t s = 0; s < Size; s++) {
            tmem[((t * 32 + s * 2) ^ (t & 1 ? 4 : 0)) / 2] = distinctTexel(s, t);
        }
    }
    const uint32_t wrong = countWrong(
        [&](uint32_t x, uint32_t y) {
            if (!rect.covers(x, y)) {
                return Background;
            }
            const auto st = rect.coordinate(x, y, true);
            const int64_t s = st[0] >> 5, t = st[1] >> 5;
            return tmem[((t * 32 + s * 2) ^ (t & 1 ? 4 : 0)) / 2 % tmem.size()];
        },
        0, "past the tile");
    EXPECT_EQ(wrong, 0u);
}

} // namespace
