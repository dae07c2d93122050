/*
 * Rebuilds a triangle's three corners from the edge walk that the RDP command describes. The major
 * edge gives the top and bottom corners, and the start of the lower minor edge gives the middle
 * one. Shade, texture and depth coefficients follow in that order, each present only if its
 * command bit is set, so `block` moves past those that are there. Each attribute is evaluated at
 * the corners with one linear formula: down the major edge, then across to the middle corner.
 */
#include "ro64/hle/gbi/raw_triangle.h"

#include <cmath>

namespace RO64 {

namespace {

// A coefficient of the shade or texture block: its integer half and its fraction half lie
// four words apart, two halves per word (the first channel of a pair in the upper half).
float coefficient(const uint32_t* block, uint32_t group, uint32_t channel) {
    const uint32_t word = group + channel / 2;
    const uint32_t shift = (channel & 1u) ? 0 : 16;
    const uint32_t integer = (block[word] >> shift) & 0xFFFFu;
    const uint32_t fraction = (block[word + 4] >> shift) & 0xFFFFu;
    // The halves are joined before the conversion so that the sign covers both: 0xFFFF and 0x8000
    // make 0xFFFF8000, which is -32768 and gives -0.5.
    return float(int32_t((integer << 16) | fraction)) / 65536.0f;
}

// Word groups of a block: the values, their x gradients, their edge and y gradients.
constexpr uint32_t Value = 0;
constexpr uint32_t DxGroup = 2;
// Words 10 and 11, with fractions in 14 and 15, hold the y gradients; they are not read, since the
// edge gradient already covers the way down.
constexpr uint32_t DeGroup = 8;

} // namespace

bool decodeRawTriangle(const uint32_t* words, uint32_t budgetWords, bool perspective, RawTriangle& triangle) {
    const uint32_t command = (words[0] >> 24) & 0x3Fu;
    if (command < 0x08 || command > 0x0F) {
        return false;
    }
    const bool shade = (command & 4u) != 0;
    const bool texture = (command & 2u) != 0;
    const bool depth = (command & 1u) != 0;
    // In 64-bit words: 0x0F has all three blocks and takes 22, 0x0C has shade alone and takes 12.
    const uint32_t length = 4 + (shade ? 8 : 0) + (texture ? 8 : 0) + (depth ? 2 : 0);
    // Checked before the edge and coefficient words are read; on failure `triangle` is left
    // untouched.
    if (length > budgetWords) {
        return false;
    }

    const float yh = float(int16_t(words[1] & 0xFFFFu)) / 4.0f;
    const float ym = float(int16_t(words[1] >> 16)) / 4.0f;
    const float yl = float(int16_t(words[0] & 0xFFFFu)) / 4.0f;
    // The major edge's x and the coefficients are taken at the top of yh's scanline. A raw yh of
    // 42 is 10.5, so y0 is 10 and the top corner lies 0.5 below it.
    const float y0 = std::floor(yh);
    const float xl = float(int32_t(words[2])) / 65536.0f;
    const float xh = float(int32_t(words[4])) / 65536.0f;
    const float dxh = float(int32_t(words[5])) / 65536.0f;
    auto majorX = [&](float y) { return xh + (y - y0) * dxh; };
    const float xs[3] = {majorX(yh), majorX(yl), xl};
    const float ys[3] = {yh, yl, ym};
    const float cy[3] = {yh - y0, yl - y0, ym - y0};
    // Signed distance from the major edge to the middle corner, negative when that corner lies to
    // its left.
    const float cx2 = xl - majorX(ym);
    // A value at the three vertices from its value at the top, its edge and its x gradient.
    auto atVertex = [&](float value, float dDe, float dDx, int v) {
        return value + cy[v] * dDe + (v == 2 ? cx2 * dDx : 0.0f);
    };

    const uint32_t* block = words + 8;
    float colors[3][4] = {};
    if (shade) {
        for (uint32_t channel = 0; channel < 4; channel++) {
            const float value = coefficient(block, Value, channel);
            const float dDx = coefficient(block, DxGroup, channel);
            const float dDe = coefficient(block, DeGroup, channel);
            for (int v = 0; v < 3; v++) {
                colors[v][channel] = atVertex(value, dDe, dDx, v) / 255.0f;
            }
        }
        block += 16;
    }
    float stw[3][3] = {};
    if (texture) {
        for (uint32_t channel = 0; channel < 3; channel++) {
            const float value = coefficient(block, Value, channel);
            const float dDx = coefficient(block, DxGroup, channel);
            const float dDe = coefficient(block, DeGroup, channel);
            for (int v = 0; v < 3; v++) {
                stw[v][channel] = atVertex(value, dDe, dDx, v);
            }
        }
        block += 16;
    }
    float zs[3] = {};
    if (depth) {
        // Computed in double, because a float cannot hold all the bits of a 32-bit coefficient.
        // 0x40000000 becomes 0.5.
        constexpr double Scale = 1.0 / 2147483648.0;
        const double z = double(int32_t(block[0])) * Scale;
        const double dzDx = double(int32_t(block[1])) * Scale;
        const double dzDe = double(int32_t(block[2])) * Scale;
        for (int v = 0; v < 3; v++) {
            zs[v] = float(z + double(cy[v]) * dzDe + (v == 2 ? double(cx2) * dzDx : 0.0));
        }
    }

    for (int v = 0; v < 3; v++) {
        float w = 1.0f;
        float s = 0.0f;
        float t = 0.0f;
        if (texture) {
            // The third channel is an inverse depth: dividing S and T by it takes the perspective
            // out of them, and w is proportional to its reciprocal.
            if (perspective) {
                w = 65536000.0f / stw[v][2];
                s = stw[v][0] / stw[v][2] * 1024.0f;
                t = stw[v][1] / stw[v][2] * 1024.0f;
            } else {
                // S and T are S10.5 texel coordinates.
                s = stw[v][0] / 32.0f;
                t = stw[v][1] / 32.0f;
            }
        }
        float* position = triangle.positions + v * 4;
        position[0] = xs[v];
        position[1] = ys[v];
        position[2] = zs[v];
        position[3] = w;
        triangle.texcoords[v * 2] = s;
        triangle.texcoords[v * 2 + 1] = t;
        for (int channel = 0; channel < 4; channel++) {
            triangle.colors[v * 4 + channel] = colors[v][channel];
        }
    }
    // Bits 16 to 18 hold the tile and bits 19 to 21 the levels: a byte of 0x0A there gives tile 2
    // and levels 1.
    triangle.tile = uint8_t((words[0] >> 16) & 7u);
    triangle.levels = uint8_t((words[0] >> 19) & 7u);
    return true;
}

} // namespace RO64
