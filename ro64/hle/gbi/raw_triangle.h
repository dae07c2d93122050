// An edge-coefficient RDP triangle turned into three vertices: positions from the edges,
// colours, texture coordinates and depth from the coefficients at those points.
#pragma once

#include <cstdint>

namespace RO64 {

// A decoder call reads at most this many 64-bit words (the longest triangle has 22).
constexpr uint32_t RawTriangleWordBudget = 256;

struct RawTriangle {
    float positions[12] = {};  // x, y (pixels), z, w per vertex
    float texcoords[6] = {};   // s, t per vertex
    float colors[12] = {};     // r, g, b, a per vertex (0 to 1)
    uint8_t tile = 0;
    uint8_t levels = 0;
};

// `words` are the command's 32-bit words as the walk reads them (two per 64-bit word).
// False when the command byte is not a triangle or its length in 64-bit words passes
// `budgetWords`.
bool decodeRawTriangle(const uint32_t* words, uint32_t budgetWords, bool perspective, RawTriangle& triangle);

} // namespace RO64
