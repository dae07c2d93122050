// Raw RDP triangles as the RDP draws them, read back from guest memory: without perspective, S
// and T are S10.5 texel coordinates on the plane through the vertices, which the RDP evaluates
// at each pixel's own coordinates and samples from texel floor(S, T) with the 5-bit fraction.
#include <array>
#include <string>
#include <vector>

#include "tests/render/rdp_pixels_fixture.h"

namespace {

using render_test::Filter;
using render_test::rampTexel;
using render_test::RDPCommandList;
using render_test::rdpTexel;
using render_test::Texel0Cycle;
using render_test::toRGBA5551;

// The right triangle (100, 40), (100, 100), (160, 100): its left edge is the major one. S and T
// start at 0 at (100, 40) and step by the same amount a pixel, S across and T down.
constexpr int32_t Left = 100, Top = 40, Bottom = 100, Right = 160;
constexpr uint32_t TextureSize = 32;

// A textured triangle command (0x0A) in the public format: the edges, then the texture block,
// each coefficient's integer half four words before its fraction half. The step is S10.5.
std::vector<uint32_t> triangleCommand(int32_t step) {
    const auto fixed16 = [](int32_t pixels) { return uint32_t(pixels) << 16; };
    std::vector<uint32_t> words = {
        0x0Au << 24 | 1u << 23 | uint32_t(Bottom * 4),   // left major, tile 0, YL
        uint32_t(Bottom * 4) << 16 | uint32_t(Top * 4),  // YM, YH
        fixed16(Right), 0,                               // XL, DxLDy
        fixed16(Left), 0,                                // XH, DxHDy
        fixed16(Left), fixed16(1),                       // XM, DxMDy
    };
    std::array<uint32_t, 16> texture{};
    texture[1] = 1u << 16;              // W 1, unused without perspective
    texture[2] = uint32_t(step) << 16;  // DsDx
    texture[8] = uint32_t(step);        // DtDe: down the major edge
    texture[10] = uint32_t(step);       // DtDy
    words.insert(words.end(), texture.begin(), texture.end());
    return words;
}

// Where the RDP certainly draws and where it certainly does not; the pixels on the edges are
// left out, as they belong to the triangle's coverage and not to its coordinates.
bool inside(int32_t x, int32_t y) { return x > Left && y > Top && y < Bottom - 1 && x - Left < y - Top - 1; }
bool outside(int32_t x, int32_t y) { return x < Left - 1 || y < Top - 1 || y > Bottom || x - Left > y - Top + 1; }

using RawTrianglePixels = render_test::RDPPixels;

// Magnified 8 times and 1:1, point sampled and with the RDP's three-texel filter. The RDP
// filters in integers where the renderer computes in floating point: a filtered channel may
// differ by one 5-bit step.
TEST_F(RawTrianglePixels, TexturedTrianglesWithoutPerspectiveTakeS105Coordinates) {
    struct Case {
        const char* name;
        int32_t step;
        Filter filter;
    };
    const Case cases[] = {
        {"an eighth of a texel a pixel, point sampled", 4, Filter::Point},
        {"an eighth of a texel a pixel, filtered", 4, Filter::ThreeTexel},
        {"a texel a pixel, point sampled", 32, Filter::Point},
        {"a texel a pixel, filtered", 32, Filter::ThreeTexel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RDPCommandList list = frame();
        loadTexture(list, TextureSize, rampTexel);
        list.setOtherMode(OneCycle | (c.filter == Filter::Point ? PointFilter : BilinearFilter) | NoDither, Opaque);
        list.setCombine(Texel0Cycle, Texel0Cycle);
        list.raw(triangleCommand(c.step));
        run(list);
        uint32_t wrong = 0;
        for (int32_t y = 0; y < int32_t(Height); y++) {
            for (int32_t x = 0; x < int32_t(Width); x++) {
                uint16_t expected = Background;
                if (inside(x, y)) {
                    // The plane at the pixel: S and T at (Left, Top), plus the steps across and down.
                    const int64_t s = int64_t(c.step) * (x - Left), t = int64_t(c.step) * (y - Top);
                    expected = toRGBA5551(rdpTexel(rampTexel, TextureSize, s, t, c.filter));
                } else if (!outside(x, y)) {
                    continue;
                }
                const uint16_t seen = pixel(uint32_t(x), uint32_t(y));
                if (!agrees(seen, expected, c.filter == Filter::Point ? 0 : 1) && wrong++ < 4) {
                    ADD_FAILURE() << "(" << x << "," << y << "): " << std::hex << seen << ", expected " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
