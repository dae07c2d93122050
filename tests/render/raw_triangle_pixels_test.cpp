// Raw RDP triangles as the RDP draws them, read back from guest memory: without perspective, S
// and T are S10.5 texel coordinates on the plane through the vertices, which the RDP evaluates
// at each pixel's own coordinates and filters from texel floor(S, T) with the 5-bit fraction.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/render/rdp_pixels_fixture.h"

namespace {

using render_test::floorDiv;
using render_test::RDPCommandList;
using render_test::rgba5551;
using render_test::Texel0Cycle;
using render_test::widen5;

// An 8 × 8 texture whose neighbouring texels differ by four 5-bit steps in a channel.
uint16_t rampTexel(uint32_t s, uint32_t t) { return rgba5551(s * 4, t * 4, 28 - ((s * 5 + t * 3) & 7) * 4); }

// The right triangle (100, 40), (100, 100), (160, 100): its left edge is the major one. S and T
// start at 0 at (100, 40) and step an eighth of a texel a pixel, S across and T down.
constexpr int32_t Left = 100, Top = 40, Bottom = 100, Right = 160;
constexpr int32_t StepPerPixel = 4;  // S10.5

// A textured triangle command (0x0A) in the public format: the edges, then the texture block,
// each coefficient's integer half four words before its fraction half.
std::vector<uint32_t> triangleCommand() {
    const auto fixed16 = [](int32_t pixels) { return uint32_t(pixels) << 16; };
    std::vector<uint32_t> words = {
        0x0Au << 24 | 1u << 23 | uint32_t(Bottom * 4),   // left major, tile 0, YL
        uint32_t(Bottom * 4) << 16 | uint32_t(Top * 4),  // YM, YH
        fixed16(Right), 0,                               // XL, DxLDy
        fixed16(Left), 0,                                // XH, DxHDy
        fixed16(Left), fixed16(1),                       // XM, DxMDy
    };
    std::array<uint32_t, 16> texture{};
    texture[1] = 1u << 16;                    // W 1, unused without perspective
    texture[2] = uint32_t(StepPerPixel) << 16;  // DsDx
    texture[8] = uint32_t(StepPerPixel);        // DtDe: down the major edge
    texture[10] = uint32_t(StepPerPixel);       // DtDy
    words.insert(words.end(), texture.begin(), texture.end());
    return words;
}

// Where the RDP certainly draws and where it certainly does not; the pixels on the edges are
// left out, as they belong to the triangle's coverage and not to its coordinates.
bool inside(int32_t x, int32_t y) { return x > Left && y > Top && y < Bottom - 1 && x - Left < y - Top - 1; }
bool outside(int32_t x, int32_t y) { return x < Left - 1 || y < Top - 1 || y > Bottom || x - Left > y - Top + 1; }

// The RDP's texel at pixel (x, y): S and T on the plane there, clamped to the texture, point
// sampled or filtered over three texels; in 8-bit channels.
std::array<double, 3> expectedTexel(int32_t x, int32_t y, bool filtered) {
    const int64_t s = StepPerPixel * (x - Left), t = StepPerPixel * (y - Top);
    const int64_t i = floorDiv(s, 32), j = floorDiv(t, 32);
    const double fx = filtered ? double(s - i * 32) / 32.0 : 0.0, fy = filtered ? double(t - j * 32) / 32.0 : 0.0;
    std::array<double, 3> result{};
    for (uint32_t channel = 0; channel < 3; channel++) {
        const auto at = [&](int64_t u, int64_t v) {
            const uint16_t texel = rampTexel(uint32_t(std::clamp<int64_t>(u, 0, 7)), uint32_t(std::clamp<int64_t>(v, 0, 7)));
            return double(widen5(texel >> (11 - channel * 5) & 31));
        };
        const double t00 = at(i, j), t10 = at(i + 1, j), t01 = at(i, j + 1), t11 = at(i + 1, j + 1);
        result[channel] = fx + fy < 1.0 ? t00 + fx * (t10 - t00) + fy * (t01 - t00)
                                        : t11 + (1 - fx) * (t01 - t11) + (1 - fy) * (t10 - t11);
    }
    return result;
}

using RawTrianglePixels = render_test::RDPPixels;

// Point sampled, each texel covers 8 × 8 pixels; filtered, the RDP's three-texel filter. The RDP
// filters in integers where the renderer computes in floating point: a filtered channel may
// differ by one 5-bit step.
TEST_F(RawTrianglePixels, TexturedTrianglesWithoutPerspectiveTakeS105Coordinates) {
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "three-texel filter" : "point sampled");
        RDPCommandList list = frame();
        loadTexture(list, 8, rampTexel);
        list.setOtherMode(OneCycle | (filtered ? BilinearFilter : PointFilter) | NoDither, Opaque);
        list.setCombine(Texel0Cycle, Texel0Cycle);
        list.raw(triangleCommand());
        run(list);
        uint32_t wrong = 0;
        for (int32_t y = 0; y < int32_t(Height); y++) {
            for (int32_t x = 0; x < int32_t(Width); x++) {
                uint16_t expected = Background;
                if (inside(x, y)) {
                    const auto c = expectedTexel(x, y, filtered);
                    expected = rgba5551(uint32_t(c[0] / 8), uint32_t(c[1] / 8), uint32_t(c[2] / 8));
                } else if (!outside(x, y)) {
                    continue;
                }
                if (!agrees(pixel(uint32_t(x), uint32_t(y)), expected, filtered ? 1 : 0) && wrong++ < 4) {
                    ADD_FAILURE() << "(" << x << "," << y << "): " << std::hex << pixel(uint32_t(x), uint32_t(y))
                                  << ", expected " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
