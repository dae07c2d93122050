// The raster shaders' pixels on lavapipe with the validation layer: a table of combiner and
// blender cases, each drawn as one triangle over a 16 × 16 target with the ubershader and with
// the case's specialized shader. Both must read back exactly what a model of the RDP's combiner
// and blender, written here, computes, and so equal each other bit for bit. The textured cases
// sample textures that the texture cache made from TMEM images, bound far into the texture array.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/shaders/raster_descriptor_sets.h"
#include "ro64/shaders/raster_pipeline.h"
#include "ro64/shaders/raster_shader.h"
#include "ro64/shaders/shader_records.h"
#include "ro64/shaders/ubershader.h"
#include "ro64/shaders/ubershader_modules.h"
#include "ro64/textures/texture_cache.h"
#include "tests/shaders/library_gpu_fixture.h"

namespace RO64 {
namespace {

// The target's 16 pixels a side cover the 8 texels of a tile at two pixels a texel, so the table's
// cases see each texel as a 2 × 2 block.
constexpr uint32_t Size = 16;      // the target, in pixels
constexpr uint32_t TileTexels = 8; // the textures, 8 × 8; two pixels a texel
// Element numbers within the texture array. makeTextures() writes the images there and setupOf()
// puts the same numbers in the tile records, so they must differ from each other and stay below
// TextureArrayDescriptorSet::MaxTextures.
constexpr uint32_t TextureIndexA = 5000;
constexpr uint32_t TextureIndexB = 6000;
constexpr uint32_t TextureIndexPalette = 7000;

// ---------------------------------------------------------------------------------------------
// The textures, as TMEM images: two 16-bit RGBA tiles and a 4-bit colour-index tile with an
// RGBA16 palette. Odd rows have the 32-bit halves of their 64-bit words exchanged.

using TMEM = std::array<uint8_t, 4096>;

// Packs three 5-bit channels and an alpha bit, red on top. Texel (1, 2) has r = 6, g = 20, b = 27
// and alpha 1, so 0x3537. Alpha is 0 where x + y is a multiple of 4, which gives the alpha compare
// and texel-alpha cases both outcomes. Blue stays at 10 or more inside the tile, so its
// subtraction does not go below zero.
uint16_t texelA(uint32_t x, uint32_t y) {
    const uint32_t r = (x * 4 + y) & 31, g = (x * 3 + y * 5 + 7) & 31, b = (31 - x * 2 - y) & 31;
    return uint16_t(r << 11 | g << 6 | b << 1 | (((x + y) & 3) != 0 ? 1 : 0));
}

// Whole channels only: multiplied by texture A's channels, a product of two textures must not
// fall near a rounding half.
uint16_t texelB(uint32_t x, uint32_t y) {
    // Red is a checkerboard, green changes every two columns and blue at row 4. Alpha is 1
    // everywhere, so a product with it leaves texture A's alpha as it was.
    const uint32_t r = ((x + y) & 1) * 31, g = ((x >> 1) & 1) * 31, b = ((y >> 2) & 1) * 31;
    return uint16_t(r << 11 | g << 6 | b << 1 | 1);
}

// The index moves by three from row to row and wraps at 16, so texel (7, 7) gives 28 & 15 = 12.
uint32_t paletteIndex(uint32_t x, uint32_t y) {
    return (x + 3 * y) & 15;
}

// Red is twice the index, which differs for all 16 entries, so a lookup of the wrong entry shows
// as a wrong colour. Entry 3 has r = 6, g = 28, b = 15.
uint16_t paletteEntry(uint32_t index) {
    return uint16_t(((index * 2) & 31) << 11 | ((31 - index) & 31) << 6 | ((index * 5) & 31) << 1 | 1);
}

// The byte where a texel starts. The size is passed doubled so that a 4-bit texel can be given as
// 1 and a 16-bit one as 4. On odd rows the exclusive-or with 4 exchanges the word halves: with
// stride 16, texel (1, 1) moves from byte 18 to 22 and texel (2, 1) from 20 to 16. The stride must
// be a multiple of 8 for that to stay inside the word.
size_t tmemOffset(uint32_t stride, uint32_t x, uint32_t y, uint32_t bytesPerTexelTimesTwo) {
    const size_t offset = size_t(y) * stride + (x * bytesPerTexelTimesTwo) / 2;
    return (y & 1) != 0 ? offset ^ 4 : offset;
}

// Eight 16-bit texels make a 16-byte row, the stride that rgba16Tile() and the LoadTile in
// makeTextures() must also describe. The high byte goes first, and the bytes after the eighth row
// stay zero.
TMEM rgba16Image(uint16_t (*texel)(uint32_t, uint32_t)) {
    TMEM tmem{};
    for (uint32_t y = 0; y < TileTexels; y++) {
        for (uint32_t x = 0; x < TileTexels; x++) {
            const size_t at = tmemOffset(16, x, y, 4);
            tmem[at] = uint8_t(texel(x, y) >> 8);
            tmem[at + 1] = uint8_t(texel(x, y));
        }
    }
    return tmem;
}

TMEM ci4Image() {
    TMEM tmem{};
    for (uint32_t y = 0; y < TileTexels; y++) {
        for (uint32_t x = 0; x < TileTexels; x++) {
            const size_t at = tmemOffset(8, x, y, 1);
            // Two texels share a byte, the even one in the high half, hence the OR into an image
            // that starts as zeros. Texels (0, 1) and (1, 1) have indices 3 and 4 and make 0x34 at
            // byte 8 ^ 4 = 12.
            tmem[at] |= uint8_t((x & 1) == 0 ? paletteIndex(x, y) << 4 : paletteIndex(x, y));
        }
    }
    // Palette 0 in the upper half: each entry's two bytes at the start of its 64-bit word.
    for (uint32_t i = 0; i < 16; i++) {
        tmem[2048 + i * 8] = uint8_t(paletteEntry(i) >> 8);
        tmem[2048 + i * 8 + 1] = uint8_t(paletteEntry(i));
    }
    return tmem;
}

float4 fromRGBA5551(uint16_t value) {
    // Repeating the top three bits at the bottom widens five bits to eight, so 0 stays 0, 31
    // becomes 255 and 20 becomes 165. The result is a whole 255th, which rgba8() turns back into
    // the same byte.
    const auto channel = [](uint32_t c5) { return float((c5 << 3) | (c5 >> 2)) / 255.0f; };
    return {channel(value >> 11 & 31), channel(value >> 6 & 31), channel(value >> 1 & 31),
            (value & 1) != 0 ? 1.0f : 0.0f};
}

// ---------------------------------------------------------------------------------------------
// The model: the RDP's combiner and blender as the display names and the render-mode rules
// describe them.

namespace model {

// Display values of the colour and alpha inputs.
enum Color : uint32_t {
    // The first six values equal the field codes 0 to 5, which is why the code tables below can
    // return those codes unchanged. The order after them matters as well: colorC() reaches
    // C_KEY_SCALE through C_PRIM_LOD_FRAC by adding one to codes 6 to 14.
    C_COMBINED, C_TEXEL0, C_TEXEL1, C_PRIMITIVE, C_SHADE, C_ENVIRONMENT, C_KEY_CENTER, C_KEY_SCALE,
    C_COMBINED_ALPHA, C_TEXEL0_ALPHA, C_TEXEL1_ALPHA, C_PRIMITIVE_ALPHA, C_SHADE_ALPHA, C_ENV_ALPHA,
    C_LOD_FRACTION, C_PRIM_LOD_FRAC, C_NOISE, C_K4, C_K5, C_ONE, C_ZERO,
};
enum Alpha : uint32_t {
    // Here too the first six values are the field codes 0 to 5, so the order must stay.
    A_COMBINED, A_TEXEL0, A_TEXEL1, A_PRIMITIVE, A_SHADE, A_ENVIRONMENT, A_LOD_FRACTION, A_PRIM_LOD_FRAC, A_ONE,
    A_ZERO,
};

// The four colour slots give the same code different inputs from 6 upwards: code 7 is noise in A,
// K4 in B, the combined alpha in C and zero in D. A code has to be looked up in the table of its
// own slot.
uint32_t colorA(uint32_t code) { return code <= 5 ? code : code == 6 ? C_ONE : code == 7 ? C_NOISE : C_ZERO; }
uint32_t colorB(uint32_t code) { return code <= 5 ? code : code == 6 ? C_KEY_CENTER : code == 7 ? C_K4 : C_ZERO; }
uint32_t colorC(uint32_t code) { return code <= 5 ? code : code <= 14 ? code + 1 : code == 15 ? C_K5 : C_ZERO; }
uint32_t colorD(uint32_t code) { return code <= 5 ? code : code == 6 ? C_ONE : C_ZERO; }
uint32_t alphaABD(uint32_t code) { return code <= 5 ? code : code == 6 ? A_ONE : A_ZERO; }
// The multiplier has no combined alpha: code 0 is the LOD fraction here, and code 6 is the
// primitive LOD fraction where the other alpha slots have one.
uint32_t alphaC(uint32_t code) {
    return code == 0 ? A_LOD_FRACTION : code <= 5 ? code : code == 6 ? A_PRIM_LOD_FRAC : A_ZERO;
}

// What one combiner cycle can read. pixel() assigns `combined` only in two-cycle mode, so a
// one-cycle case must not select it.
struct Inputs {
    float4 combined, texel0, texel1, prim, shade, env;
    float primLODFraction = 0.0f;
};

float3 rgb(float4 c) { return {c.x, c.y, c.z}; }
float3 splat(float v) { return {v, v, v}; }

float3 color(uint32_t value, const Inputs& i) {
    switch (value) {
    case C_COMBINED: return rgb(i.combined);
    case C_TEXEL0: return rgb(i.texel0);
    case C_TEXEL1: return rgb(i.texel1);
    case C_PRIMITIVE: return rgb(i.prim);
    case C_SHADE: return rgb(i.shade);
    case C_ENVIRONMENT: return rgb(i.env);
    case C_COMBINED_ALPHA: return splat(i.combined.w);
    case C_TEXEL0_ALPHA: return splat(i.texel0.w);
    case C_TEXEL1_ALPHA: return splat(i.texel1.w);
    case C_PRIMITIVE_ALPHA: return splat(i.prim.w);
    case C_SHADE_ALPHA: return splat(i.shade.w);
    case C_ENV_ALPHA: return splat(i.env.w);
    case C_PRIM_LOD_FRAC: return splat(i.primLODFraction);
    case C_ONE: return splat(1.0f);
    default: return splat(0.0f);  // the cases use no key, noise, convert or LOD inputs
    }
}

float alpha(uint32_t value, const Inputs& i) {
    switch (value) {
    case A_COMBINED: return i.combined.w;
    case A_TEXEL0: return i.texel0.w;
    case A_TEXEL1: return i.texel1.w;
    case A_PRIMITIVE: return i.prim.w;
    case A_SHADE: return i.shade.w;
    case A_ENVIRONMENT: return i.env.w;
    case A_PRIM_LOD_FRAC: return i.primLODFraction;
    case A_ONE: return 1.0f;
    // A_ZERO ends here, and so does A_LOD_FRACTION, which has no model. A case that selected it
    // would be compared with zero.
    default: return 0.0f;
    }
}

// Takes `count` bits from `position` up; count must be below 32 for the shift to be defined.
uint32_t field(uint32_t word, uint32_t position, uint32_t count) { return (word >> position) & ((1u << count) - 1); }

float saturate(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// One cycle of the combiner; w0 is the combine command's first word, w1 its second.
float4 combinerCycle(uint32_t w0, uint32_t w1, bool second, const Inputs& i) {
    // The fields of both cycles lie interleaved over the two words. These positions must agree
    // with combiner() below, which packs them.
    const uint32_t a = second ? field(w0, 5, 4) : field(w0, 20, 4);
    const uint32_t b = second ? field(w1, 24, 4) : field(w1, 28, 4);
    const uint32_t c = second ? field(w0, 0, 5) : field(w0, 15, 5);
    const uint32_t d = second ? field(w1, 6, 3) : field(w1, 15, 3);
    const uint32_t aa = second ? field(w1, 21, 3) : field(w0, 12, 3);
    const uint32_t ab = second ? field(w1, 3, 3) : field(w1, 12, 3);
    const uint32_t ac = second ? field(w1, 18, 3) : field(w0, 9, 3);
    const uint32_t ad = second ? field(w1, 0, 3) : field(w1, 9, 3);
    // Both halves compute (A − B) × C + D. The difference may be negative and is not clamped by
    // itself; only the sum is, at the end of the cycle. So environment blue 0 over shade blue 0.4
    // with factor 1 gives −0.4 + 0.4 = 0. In two-cycle mode the second cycle reads the clamped
    // result.
    const float3 rgbResult = (color(colorA(a), i) - color(colorB(b), i)) * color(colorC(c), i) + color(colorD(d), i);
    const float alphaResult = (alpha(alphaABD(aa), i) - alpha(alphaABD(ab), i)) * alpha(alphaC(ac), i) +
                              alpha(alphaABD(ad), i);
    return {saturate(rgbResult.x), saturate(rgbResult.y), saturate(rgbResult.z), saturate(alphaResult)};
}

// What pixel() needs for a single pixel. expected() fills it without asking the GPU for anything
// but the same input records.
struct Draw {
    ShaderDescription description;
    RDPParams rdp;
    float4 shade;          // the pixel's shade colour
    float4 texel0, texel1; // the pixel's texels
    float4 memory;         // what the target holds
};

// The stored pixel, or nothing when alpha compare drops it.
std::optional<float4> pixel(const Draw& d) {
    const ShaderDescription& s = d.description;
    // The cycle type: 0 is one cycle, 1 two cycles and 2 copy, the values the cases use.
    const uint32_t cycle = field(s.omH, 20, 2);
    Inputs i;
    i.texel0 = d.texel0;
    i.texel1 = d.texel1;
    i.prim = d.rdp.primColor;
    i.shade = d.shade;
    i.env = d.rdp.envColor;
    i.primLODFraction = d.rdp.primLOD.x;
    float4 combined;
    if (cycle == 2) {
        combined = d.texel0;  // copy mode stores texels
    } else if (cycle == 0) {
        combined = combinerCycle(s.ccL, s.ccH, true, i);  // one-cycle mode runs the second cycle's fields
    } else {
        // The first cycle has to run before the exchange below, since it reads the texels in their
        // own order and its result becomes the second cycle's COMBINED input.
        i.combined = combinerCycle(s.ccL, s.ccH, false, i);
        std::swap(i.texel0, i.texel1);  // the second cycle sees the texels exchanged
        combined = combinerCycle(s.ccL, s.ccH, true, i);
    }
    // The comparison uses the combiner's alpha, before the blender, and drops a pixel only when it
    // is strictly below the threshold. With the default blend alpha of 0.5, texels with alpha 0
    // are dropped and those with alpha 1 kept.
    if (field(s.omL, 0, 2) == 1 && combined.w < d.rdp.blendColor.w) {
        return std::nullopt;
    }

    // The blender, cycle by cycle, with the framebuffer's colour at hand.
    float3 value = rgb(combined);
    if (cycle != 2) {
        // Force blend matters only in the last blender cycle. In two-cycle mode the first one
        // blends whether or not the bit is set.
        const bool force = (s.omL & (1u << 14)) != 0;
        const uint32_t cycles = cycle == 1 ? 2 : 1;
        for (uint32_t c = 0; c < cycles; c++) {
            // Code 0 reads `value` by reference, so it is the combiner's colour in the first cycle
            // and the first cycle's result in the second.
            const auto input = [&](uint32_t code) {
                return code == 0   ? value
                       : code == 1 ? rgb(d.memory)
                       : code == 2 ? rgb(d.rdp.blendColor)
                                   : rgb(d.rdp.fogColor);
            };
            // Four 2-bit selectors for each cycle. The second cycle's lie two bits below the
            // first's, as in blender() further down.
            const uint32_t p = field(s.omL, 30 - 2 * c, 2), a = field(s.omL, 26 - 2 * c, 2);
            const uint32_t m = field(s.omL, 22 - 2 * c, 2), b = field(s.omL, 18 - 2 * c, 2);
            // The last cycle without force blend stores P and ignores M and both weights.
            if (!force && c == cycles - 1) {
                value = input(p);
                continue;
            }
            const float weightA = a == 0 ? combined.w : a == 1 ? d.rdp.fogColor.w : a == 2 ? d.shade.w : 0.0f;
            const float weightB = b == 0 ? 1.0f - weightA : b == 2 ? 1.0f : b == 3 ? 0.0f : d.memory.w;
            // The weights must not both be zero, since their sum divides. The fog case, red
            // channel: fog 1.0 with shade alpha 0.6 over the combined 0.2 gives 0.6 + 0.08 = 0.68.
            // The weights add up to 1 there, and the second cycle passes the 0.68 on.
            value = (input(p) * weightA + input(m) * weightB) / (weightA + weightB);
        }
    }
    // The target's alpha: coverage, here the pixel's alpha; wrap adds it to what is stored.
    const uint32_t destination = field(s.omL, 8, 2);
    // 0 and 1 start from the pixel's own alpha, 2 stores full coverage and 3 keeps the target's.
    // Only 1 then adds the stored alpha, and the sum is held at 1.
    float stored = destination == 2 ? 1.0f : destination == 3 ? d.memory.w : combined.w;
    if (destination == 1) {
        stored = saturate(stored + d.memory.w);
    }
    return float4{value.x, value.y, value.z, stored};
}

} // namespace model

// ---------------------------------------------------------------------------------------------
// The cases.

// Combiner words from the raw field codes of both cycles (colour a, b, c, d, alpha a, b, c, d).
struct CombinerFields {
    // Raw codes, not display values. combiner() shifts them without masking, so each must fit its
    // field: four bits for a and b, five for c, three for the others. A wider code would spill
    // into its neighbour.
    uint32_t a, b, c, d, aa, ab, ac, ad;
};
ShaderDescription combiner(CombinerFields first, CombinerFields second) {
    ShaderDescription s;
    // The inverse of the extraction in model::combinerCycle(). With the `shade` fields of cases()
    // in both cycles, the first word is 0xFFFFFF and the second 0xFFFE793C.
    s.ccL = first.a << 20 | first.c << 15 | first.aa << 12 | first.ac << 9 | second.a << 5 | second.c;
    s.ccH = first.b << 28 | second.b << 24 | second.aa << 21 | second.ac << 18 | first.d << 15 | first.ab << 12 |
            first.ad << 9 | second.d << 6 | second.ab << 3 | second.ad;
    return s;
}
// One-cycle mode runs the second cycle's fields. Filling both cycles alike means the first never
// holds anything that differs from them.
ShaderDescription oneCycle(CombinerFields fields) { return combiner(fields, fields); }

// Field codes.
constexpr uint32_t cCombined = 0, cTexel0 = 1, cTexel1 = 2, cPrim = 3, cShade = 4, cEnv = 5, cZeroAB = 15;
// Codes belong to a slot: zero is 15 in A and B, 31 in C and 7 in D, while 8 and 14 name the texel
// alpha and the LOD fraction only in C.
constexpr uint32_t cTexel0Alpha = 8, cPrimLODFraction = 14, cZeroC = 31, cZeroD = 7, aZero = 7;
// Alpha codes 1 to 5 mean the same in all four alpha slots. Code 0 is the combined alpha only in
// A, B and D.
constexpr uint32_t aCombined = 0, aTexel0 = 1, aPrim = 3, aShade = 4;

// These three belong in the high mode word, omH; the constants in the next two lines belong in the
// low one, omL. The model reads the cycle type from bits 20 and 21.
constexpr uint32_t TwoCycles = 1u << 20, CopyMode = 2u << 20, TLUTRGBA16 = 2u << 14;
constexpr uint32_t ForceBlend = 1u << 14, DepthCompare = 1u << 4, DepthUpdate = 1u << 5, DecalDepth = 3u << 10;
// The values model::pixel() tests for: 1 in bits 0 and 1 for alpha compare, 1 in bits 8 and 9 for
// coverage that adds to the stored alpha.
constexpr uint32_t AlphaThreshold = 1, CoverageWrap = 1u << 8;
// Packs the selectors of one cycle, 0 or 1, where model::pixel() looks for them. blender(0, 0, 1,
// 0, 0) is 1 << 22.
constexpr uint32_t blender(uint32_t p, uint32_t a, uint32_t m, uint32_t b, uint32_t cycle) {
    return (p << (30 - 2 * cycle)) | (a << (26 - 2 * cycle)) | (m << (22 - 2 * cycle)) | (b << (18 - 2 * cycle));
}
// The usual opaque mode: the combined colour over memory by its alpha, passing P without force
// blend; a pass-through first cycle for two-cycle modes.
constexpr uint32_t OpaqueOneCycle = blender(0, 0, 1, 0, 0);
// The first cycle weighs P by zero (a = 3) and M by one (b = 2). M is code 0, the running colour,
// so that colour comes out unchanged.
constexpr uint32_t PassThenOpaque = blender(0, 3, 0, 2, 0) | blender(0, 0, 1, 0, 1);

// Renderer flags.
constexpr uint32_t Smooth = 1u << 3, TMEMOverflow = 1u << 8, UsesTexel0 = 1u << 17, UsesTexel1 = 1u << 18;
constexpr uint32_t NativeSamplers = 1u << 19 | 1u << 23;  // both tiles wrap in S and T

// Read in two places that must agree: setupOf() picks the tile records for the draw and expected()
// the texel functions for the model. A new value needs an entry in both.
enum class Textures { None, A, AB, Palette };

// A colour given in steps of the 8-bit target.
constexpr float4 bytes(float r, float g, float b, float a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

struct Case {
    const char* name;
    ShaderDescription description;
    Textures textures = Textures::None;
    float4 prim{0.2f, 0.6f, 1.0f, 0.4f};
    float4 env{0.8f, 0.4f, 0.0f, 0.6f};
    float4 fog{1.0f, 0.6f, 0.2f, 0.8f};
    float4 blend{0.4f, 0.2f, 0.8f, 0.5f};
    float primLODFraction = 0.25f;
    // The first vertex's colour is in fifths, so that products with it are whole fifths of a step;
    // the others differ from it by 64 and 128 steps, so that the smooth colour is a whole step at
    // every pixel centre.
    std::array<float4, 3> vertexColors{{bytes(51, 204, 102, 153), bytes(115, 140, 166, 217), bytes(179, 76, 230, 89)}};
    // Both the clear colour of the draw and the framebuffer colour the model blends with.
    float4 clear{0.0f, 1.0f, 0.2f, 0.2f};
};

// Works on a copy and replaces both mode words and the flags whole, so a call must name every bit
// it wants. The combiner words stay.
ShaderDescription with(ShaderDescription s, uint32_t omL, uint32_t omH, uint32_t flags) {
    s.omL = omL;
    s.omH = omH;
    s.flags = flags;
    return s;
}

std::vector<Case> cases() {
    // Zeros in A, B and C leave only D, so this passes the shade through; `texel` and `prim` do
    // the same for their inputs.
    const CombinerFields shade = {cZeroAB, cZeroAB, cZeroC, cShade, aZero, aZero, aZero, aShade};
    const CombinerFields texel = {cZeroAB, cZeroAB, cZeroC, cTexel0, aZero, aZero, aZero, aTexel0};
    // With B and D zero the equation is a plain product, A × C.
    const CombinerFields texelShade = {cTexel0, cZeroAB, cShade, cZeroD, aTexel0, aZero, aShade, aZero};
    const CombinerFields decal = {cZeroAB, cZeroAB, cZeroC, cTexel0, aZero, aZero, aZero, aShade};
    // (environment − shade) × texel alpha + shade. Texture A's alpha is 0 or 1, so each pixel is
    // either the shade or the environment colour.
    const CombinerFields envByTexelAlpha = {cEnv, cShade, cTexel0Alpha, cShade, aZero, aZero, aZero, aShade};
    // The bare 2 is the second texel's alpha in the multiplier slot.
    const CombinerFields texelTimesTexel1 = {cTexel0, cZeroAB, cTexel1, cZeroD, aTexel0, aZero, 2, aZero};
    const CombinerFields combinedShade = {cCombined, cZeroAB, cShade, cZeroD, aCombined, aZero, aShade, aZero};
    // Moves from environment to primitive by the LOD fraction, in alpha too: 5 is the environment
    // alpha and 6, in the multiplier slot, the primitive LOD fraction. With the colours of its
    // case and 0.25, red is 0.2 + 0.8 × 0.25 = 0.4, green 1 − 0.2 = 0.8, blue 0.6 and alpha 0.2.
    const CombinerFields primLOD = {cPrim, cEnv, cPrimLODFraction, cEnv, aPrim, 5, 6, 5};
    const CombinerFields prim = {cZeroAB, cZeroAB, cZeroC, cPrim, aZero, aZero, aZero, aPrim};
    // The model knows no depth. Cases with these bits expect the triangle, at depth 0.5, to pass
    // against a buffer cleared to 1.
    const uint32_t depth = DepthCompare | DepthUpdate;

    std::vector<Case> list;
    list.push_back({"shade, smooth", with(oneCycle(shade), OpaqueOneCycle | depth, 0, Smooth)});
    list.push_back({"shade, flat: the first vertex's", with(oneCycle(shade), OpaqueOneCycle | depth, 0, 0)});
    list.push_back({"texel", with(oneCycle(texel), OpaqueOneCycle, 0, Smooth | UsesTexel0 | NativeSamplers),
                    Textures::A});
    Case texelTimesShade{"texel × shade", with(oneCycle(texelShade), OpaqueOneCycle, 0, UsesTexel0 | NativeSamplers),
                         Textures::A};
    // Without Smooth only the first vertex's colour reaches the pixels, so changing that one is
    // enough. A texel step times a number of fifths ends in .0, .2, .4, .6 or .8, at least a tenth
    // from a half.
    texelTimesShade.vertexColors[0] = {0.2f, 0.8f, 0.6f, 0.4f};
    list.push_back(texelTimesShade);
    list.push_back({"decal, with decal depth", with(oneCycle(decal), OpaqueOneCycle | DepthCompare | DecalDepth, 0,
                                                     Smooth | UsesTexel0 | NativeSamplers),
                    Textures::A});
    list.push_back({"environment over shade by texel alpha",
                    with(oneCycle(envByTexelAlpha), OpaqueOneCycle, 0, UsesTexel0 | NativeSamplers), Textures::A});
    Case twoTexels{"two cycles: texel 0 × texel 1, then × shade",
                   with(combiner(texelTimesTexel1, combinedShade), PassThenOpaque, TwoCycles,
                        UsesTexel0 | UsesTexel1 | NativeSamplers),
                   Textures::AB};
    // Texture B's channels are 0 or 1, so the first cycle gives zero or texture A's own step, and
    // the product with these fifths stays clear of a rounding half.
    twoTexels.vertexColors[0] = {0.6f, 1.0f, 0.4f, 0.8f};
    list.push_back(twoTexels);
    Case lod{"primitive over environment by the primitive LOD fraction", with(oneCycle(primLOD), OpaqueOneCycle, 0, 0)};
    lod.prim = {1.0f, 0.2f, 0.6f, 0.8f};
    lod.env = {0.2f, 1.0f, 0.6f, 0.0f};
    list.push_back(lod);
    // Fog in the first cycle: the fog colour over the combined colour by the shade's alpha.
    list.push_back(
        {"fog", with(combiner(shade, shade), blender(3, 2, 0, 0, 0) | blender(0, 0, 1, 0, 1), TwoCycles, 0)});
    // P is the primitive colour and M the memory, weighted by alpha 0.4 and the remaining 0.6. Red
    // is 0.2 × 0.4 = 0.08, green 0.24 + 0.6 = 0.84 and blue 0.4 + 0.12 = 0.52.
    list.push_back({"memory blend", with(oneCycle(prim), blender(0, 0, 1, 0, 0) | ForceBlend, 0, 0)});
    list.push_back({"force blend: blend colour over the combined colour",
                    with(oneCycle(prim), blender(2, 0, 0, 0, 0) | ForceBlend, 0, 0)});
    // The selectors of the case before, without force blend: the blend colour is stored as it is,
    // with the primitive's alpha.
    list.push_back({"no force blend: P passes", with(oneCycle(prim), blender(2, 0, 0, 0, 0), 0, 0)});
    // Where texture A's alpha is 0 the pixel is dropped and the clear colour must remain.
    list.push_back({"alpha compare against the blend alpha",
                    with(oneCycle(texel), OpaqueOneCycle | AlphaThreshold, 0, UsesTexel0 | NativeSamplers),
                    Textures::A});
    // Primitive alpha 0.4 over a stored 0.2 gives 0.6, while the colour is the primitive's.
    list.push_back({"coverage wrap adds alpha", with(oneCycle(prim), OpaqueOneCycle | CoverageWrap | depth, 0, 0)});
    // The combiner selects the shade on purpose: copy mode must ignore it and store the texel.
    list.push_back({"copy mode", with(oneCycle(shade), depth, CopyMode, UsesTexel0 | NativeSamplers), Textures::A});
    list.push_back({"colour-index texel through the palette from a TMEM copy",
                    with(oneCycle(texelShade), OpaqueOneCycle, TLUTRGBA16, TMEMOverflow | UsesTexel0 | NativeSamplers),
                    Textures::Palette});
    return list;
}

// A colour as the target stores it, failing the test for a channel too near a rounding half for
// the comparison to mean anything.
uint32_t rgba8(float4 value) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; i++) {
        const float scaled = std::min(std::max(value[i], 0.0f), 1.0f) * 255.0f;
        // A non-fatal check, so the word is still made and the comparison goes on. 20.4 is a tenth
        // from a half and passes; 127.5 fails, because a tiny difference in the GPU's arithmetic
        // could round it either way.
        EXPECT_GT(std::abs(scaled - std::floor(scaled) - 0.5f), 0.02f) << "channel " << i << " is " << scaled;
        // Red goes to the low byte, the order in which the RGBA8 target reads back as
        // little-endian words.
        word |= uint32_t(std::lround(scaled)) << (8 * i);
    }
    return word;
}

std::string hexPixels(const std::vector<uint32_t>& pixels) {
    std::string text;
    // Eight digits, a separator and the terminator need ten characters.
    char word[12];
    for (size_t i = 0; i < pixels.size(); i++) {
        std::snprintf(word, sizeof word, "%08x%c", pixels[i], (i + 1) % Size == 0 ? '\n' : ' ');
        text += word;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Drawing.

// One triangle over the whole target, in native pixels, with texture coordinates of half a
// texel a pixel.
const float4 Positions[3] = {
    {0.0f, 0.0f, 0.5f, 1.0f}, {2.0f * Size, 0.0f, 0.5f, 1.0f}, {0.0f, 2.0f * Size, 0.5f, 1.0f}};

// The triangle's legs are 32 pixels, so a pixel centre lies at (2x + 1) / 64 along one. A
// difference of 64 steps then adds 2x + 1 whole steps and one of 128 adds 4x + 2. At pixel (0, 0)
// the default red is 51 + 1 + 2 = 54. Every w is 1, so no perspective correction comes in.
float4 interpolated(const std::array<float4, 3>& values, float x, float y) {
    const float u = x / (2.0f * Size), v = y / (2.0f * Size);
    return values[0] + (values[1] - values[0]) * u + (values[2] - values[0]) * v;
}

// Holds what the draws share: the device objects, the ubershader, the bound textures and one small
// target. SetUp() makes them once for each test, and draw() then clears the target and binds new
// records on every call, so one draw leaves nothing for the next.
class RasterPixels : public test::LibraryOnDevice {
protected:
    void SetUp() override {
        LibraryOnDevice::SetUp();
        // A fatal assertion in a called function returns only from that function. Without this
        // check, and the one after makeTextures(), the set-up would go on with null objects.
        if (HasFatalFailure()) {
            return;
        }
        setUpLibrary();
        ubershader = std::make_unique<Ubershader>(device.get(), rhi::RenderShaderFormat::SPIRV, MultisamplingState(),
                                                  *library, 8);
        // The slots are filled here and used again later, when drawWithBoth() and the multisample
        // test make specialized shaders from them.
        ASSERT_TRUE(loadUbershaderSpirvModules(slots));
        // The layout checked next and the pipelines that drawWithBoth() asks for are taken only
        // after this wait.
        ubershader->waitForPipelines();
        ASSERT_NE(ubershader->pipelineLayout(), nullptr);
        makeTextures();
        if (HasFatalFailure()) {
            return;
        }

        // keep() takes the unique_ptr and hands back the raw pointer stored in the member, so
        // these members do not own what they point to.
        rasterSet = keep(std::make_unique<RasterDescriptorSet>(library->linearSamplerTable(),
                                                               library->nearestSamplerTable(),
                                                               device->getCapabilities().raytracing, device.get()));
        framebufferSet = keep(std::make_unique<FramebufferRendererDrawDescriptorSet>(device.get()));
        ASSERT_NE(rasterSet->get(), nullptr);
        ASSERT_NE(framebufferSet->get(), nullptr);
        // draw() copies this texture out as R8G8B8A8_UNORM, so the format chosen here must have
        // that layout, four bytes a pixel.
        color = makeTexture(Size, Size, renderTargetColorFormat(false), rhi::RenderTextureFlag::RENDER_TARGET);
        depth = makeTexture(Size, Size, rhi::RenderFormat::D32_FLOAT, rhi::RenderTextureFlag::DEPTH_TARGET);
        const rhi::RenderTexture* attachments[] = {color};
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth;
        framebuffer = keep(device->createFramebuffer(desc));
        ASSERT_NE(framebuffer, nullptr);
    }

    void releaseObjects() override {
        // The cache was given pointers to both workers and to the library, so it goes before the
        // workers, and the base class releases its own objects last.
        textureCache.reset();
        copyWorker.reset();
        directWorker.reset();
        ubershader.reset();
        LibraryOnDevice::releaseObjects();
    }

    // The textures through the texture cache: decoded tiles for A and B, a TMEM copy for the
    // palette texture. The frame pipeline copies cache textures into its own array; here they go
    // to indices above 4096.
    void makeTextures() {
        directWorker =
            std::make_unique<RenderWorker>(device.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
        textureCache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
        ASSERT_TRUE(textureCache->valid());
        LoadTile tile;
        tile.fmt = 0;
        tile.siz = 2;
        // Two 64-bit words a row, the 16-byte stride that rgba16Image() writes.
        tile.line = 2;
        // The images are locals that live past waitForUploads(), so the pointers queued below stay
        // valid while the uploads are pending.
        const TMEM a = rgba16Image(texelA), b = rgba16Image(texelB), palette = ci4Image();
        textureCache->queueTextureUpload(1, 0, a.data(), 4096, TileTexels, TileTexels, 0, tile, true);
        textureCache->queueTextureUpload(2, 0, b.data(), 4096, TileTexels, TileTexels, 0, tile, true);
        // The default tile and the final `false` ask for no decoded texture. The lookup below
        // therefore takes this entry's `tmem` image, where the other two use `texture`.
        textureCache->queueTextureUpload(3, 0, palette.data(), 4096, TileTexels, TileTexels, 0, LoadTile(), false);
        // The entries are looked up right after this, so their uploads have to be finished.
        textureCache->waitForUploads();
        textures =
            keep(std::make_unique<TextureArrayDescriptorSet>(TextureArrayDescriptorSet::MaxTextures, device.get()));
        ASSERT_NE(textures->get(), nullptr);
        const struct {
            uint64_t hash;
            uint32_t arrayIndex;
            bool tmem;
        } bound[] = {{1, TextureIndexA, false}, {2, TextureIndexB, false}, {3, TextureIndexPalette, true}};
        for (const auto& texture : bound) {
            uint32_t index = 0;
            ASSERT_TRUE(textureCache->useTexture(texture.hash, 0, index));
            CachedTexture* cached = textureCache->getTexture(index);
            ASSERT_NE(cached, nullptr);
            const rhi::RenderTexture* image = texture.tmem ? cached->tmem.get() : cached->texture.get();
            ASSERT_NE(image, nullptr);
            // The descriptor index is the array's first binding plus the element number, the same
            // number the tile record carries.
            textures->get()->setTexture(textures->textures + texture.arrayIndex, image,
                                        rhi::RenderTextureLayout::SHADER_READ);
        }
    }

    rhi::RenderBuffer* storage(const void* data, size_t size) {
        // makeBuffer() gives a raw pointer that nothing here frees. The data must not be empty,
        // which draw() sees to by padding its tile lists.
        return makeBuffer(rhi::RenderBufferDesc::UploadBuffer(size, rhi::RenderBufferFlag::STORAGE), data, size);
    }

    template <typename T>
    void bindStructured(uint32_t index, const std::vector<T>& records) {
        // The stride is the C++ record's size, so T must be laid out just as the shader reads it.
        const rhi::RenderBufferStructuredView view = {uint32_t(sizeof(T)), 0};
        rasterSet->get()->setBuffer(index, storage(records.data(), records.size() * sizeof(T)),
                                    records.size() * sizeof(T), &view);
    }

    void bindConstants(rhi::RenderDescriptorSet* set, uint32_t index, const void* data, size_t size) {
        // The buffer is always 256 bytes, so `size` must not exceed that; only `size` bytes are
        // bound.
        rhi::RenderBuffer* buffer =
            makeBuffer(rhi::RenderBufferDesc::UploadBuffer(256, rhi::RenderBufferFlag::CONSTANT), data, size);
        set->setBuffer(index, buffer, size);
    }

    RDPTile rgba16Tile(uint32_t address) const {
        RDPTile tile;
        tile.fmt = 0;
        tile.siz = 2;
        tile.stride = 16;
        tile.address = int32_t(address);
        // The masks are sizes in texels and powers of two, not exponents: addressAxis() uses mask
        // − 1 as the bit mask. A mask of 0 means none.
        tile.masks = tile.maskt = TileTexels;
        tile.shifts = tile.shiftt = 1.0f;
        // The last texel is given in quarter texels, so 7 becomes 28.
        tile.lrs = tile.lrt = float((TileTexels - 1) * 4);
        tile.nativeSampler = 1;
        return tile;
    }

    GPUTile gpuTile(uint32_t textureIndex, uint32_t flags) const {
        GPUTile tile;
        tile.ulScale = tile.tcScale = {1.0f, 1.0f};
        tile.texelMask[0] = tile.texelMask[1] = 0xFFFFFFFF;
        tile.textureIndex = textureIndex;
        tile.textureDimensions = {float(TileTexels), float(TileTexels), 1.0f};
        tile.flags = flags;
        return tile;
    }

    // Used by setupOf() for the GPU and by expected() for the model, so both work from the same
    // colours.
    RDPParams rdpParams(const Case& c) const {
        RDPParams rdp;
        rdp.primColor = c.prim;
        rdp.envColor = c.env;
        rdp.fogColor = c.fog;
        rdp.blendColor = c.blend;
        rdp.primLOD = {c.primLODFraction, 0.0f};
        return rdp;
    }

    // What one draw is made of.
    struct DrawSetup {
        // Kept apart from Case so that the sampling and LOD tests can start from setupOf() and
        // then replace the tiles, the flags and the texture coordinates.
        ShaderDescription description;
        RDPParams rdp;
        std::vector<RDPTile> rdpTiles;
        std::vector<GPUTile> gpuTiles;
        std::array<float4, 3> vertexColors;
        float2 uvScale{0.5f, 0.5f};  // texture coordinate = position × scale + offset
        float2 uvOffset{0.0f, 0.0f};
        float4 clear;
    };

    DrawSetup setupOf(const Case& c) const {
        DrawSetup setup;
        setup.description = c.description;
        setup.rdp = rdpParams(c);
        setup.vertexColors = c.vertexColors;
        setup.clear = c.clear;
        switch (c.textures) {
        case Textures::None:
            break;
        case Textures::A:
            setup.rdpTiles = {rgba16Tile(0)};
            setup.gpuTiles = {gpuTile(TextureIndexA, 0)};
            break;
        case Textures::AB:
            setup.rdpTiles = {rgba16Tile(0), rgba16Tile(0)};
            setup.gpuTiles = {gpuTile(TextureIndexA, 0), gpuTile(TextureIndexB, 0)};
            break;
        case Textures::Palette: {
            // The records for ci4Image(): format 2, size 0 and rows of 8 bytes. Eight 4-bit texels
            // fill only half of a row's 64-bit word.
            RDPTile tile = rgba16Tile(0);
            tile.fmt = 2;
            tile.siz = 0;
            tile.stride = 8;
            setup.rdpTiles = {tile};
            setup.gpuTiles = {gpuTile(TextureIndexPalette, 1u << 3)};  // a TMEM copy
            break;
        }
        }
        return setup;
    }

    // The setup drawn with the ubershader and with its specialized shader, each read back as RGBA8
    // words (R in the low byte).
    void drawWithBoth(const DrawSetup& setup, std::vector<uint32_t>& fromUbershader,
                      std::vector<uint32_t>& fromSpecialized) {
        // The ubershader has one pipeline for each setting of these switches, so the variant must
        // be picked from the same description that the specialized shader is made from.
        const RasterSwitches switches = rasterSwitchesFor(setup.description);
        fromUbershader = draw(setup, ubershader->pipelineFor(switches.depthTest, switches.depthWrite,
                                                             switches.coverageAlpha));
        const MultisamplingState multisampling;
        ShaderCompiler compiler;
        RasterShaderRequest request;
        request.device = device.get();
        request.description = setup.description;
        request.shaderFormat = rhi::RenderShaderFormat::SPIRV;
        request.multisampling = &multisampling;
        request.compiler = &compiler;
        request.spirvShaders = &slots;
        // Made with the ubershader's layout because draw() sets that layout for whichever pipeline
        // it is given; the descriptor sets and push constants then fit both.
        const std::unique_ptr<RasterShader> specialized = RasterShader::create(request, ubershader->pipelineLayout());
        // On failure this leaves `fromSpecialized` empty, so the caller's comparison with the
        // model fails as well.
        ASSERT_NE(specialized, nullptr);
        fromSpecialized = draw(setup, specialized->pipeline());
    }

    std::vector<uint32_t> draw(const DrawSetup& setup, const rhi::RenderPipeline* pipeline) {
        std::vector<RDPTile> rdpTiles = setup.rdpTiles;
        std::vector<GPUTile> gpuTiles = setup.gpuTiles;
        RenderIndices indices;
        // Counted before the lists are padded below, so that a draw without textures still reports
        // zero tiles.
        indices.rdpTileCount = uint32_t(rdpTiles.size());
        // Buffers need a record even where the draw has none.
        rdpTiles.resize(std::max<size_t>(rdpTiles.size(), 1));
        gpuTiles.resize(std::max<size_t>(gpuTiles.size(), 1));
        bindStructured(rasterSet->instanceRDPParams, std::vector<RDPParams>{setup.rdp});
        bindStructured(rasterSet->rdpTiles, rdpTiles);
        bindStructured(rasterSet->gpuTiles, gpuTiles);
        bindStructured(rasterSet->instanceRenderIndices, std::vector<RenderIndices>{indices});
        // Both pipelines get the same bindings, this description included, so the two results can
        // differ only through the pipeline.
        bindStructured(rasterSet->dynamicRenderParams, std::vector<RenderParams>{setup.description});
        FrameParams frame;
        bindConstants(rasterSet->get(), rasterSet->frParams, &frame, sizeof(frame));
        FramebufferParams target;
        target.resolution = {float(Size), float(Size)};
        target.resolutionScale = {1.0f, 1.0f};
        bindConstants(framebufferSet->get(), framebufferSet->fbParams, &target, sizeof(target));

        std::vector<float2> uvs;
        for (const float4& p : Positions) {
            // With the default scale of 0.5, x runs from 0 to 32 and the coordinate from 0 to 16.
            // The visible half covers the 8 texels.
            uvs.push_back({p.x * setup.uvScale.x + setup.uvOffset.x, p.y * setup.uvScale.y + setup.uvOffset.y});
        }
        // Three separate streams, in order: positions, texture coordinates and colours. The views
        // below must keep that order, since RasterInputSlots is applied to them by position.
        rhi::RenderBuffer* vertexBuffers[] = {
            makeBuffer(rhi::RenderBufferDesc::UploadBuffer(sizeof(Positions), rhi::RenderBufferFlag::VERTEX), Positions,
                       sizeof(Positions)),
            makeBuffer(rhi::RenderBufferDesc::UploadBuffer(uvs.size() * 8, rhi::RenderBufferFlag::VERTEX), uvs.data(),
                       uvs.size() * 8),
            makeBuffer(rhi::RenderBufferDesc::UploadBuffer(sizeof(setup.vertexColors), rhi::RenderBufferFlag::VERTEX),
                       setup.vertexColors.data(), sizeof(setup.vertexColors)),
        };
        const rhi::RenderVertexBufferView views[] = {
            {vertexBuffers[0], uint32_t(sizeof(Positions))},
            {vertexBuffers[1], uint32_t(uvs.size() * 8)},
            {vertexBuffers[2], uint32_t(sizeof(setup.vertexColors))},
        };

        // Rows of 16 × 4 = 64 bytes without padding, so the word of pixel (x, y) is number 16y +
        // x, the order in which the model's pixels are pushed.
        rhi::RenderBuffer* readback = makeBuffer(rhi::RenderBufferDesc::ReadbackBuffer(Size * Size * 4));
        run([&](rhi::RenderCommandList* list) {
            const rhi::RenderTextureBarrier toDraw[] = {{color, rhi::RenderTextureLayout::COLOR_WRITE},
                                                        {depth, rhi::RenderTextureLayout::DEPTH_WRITE}};
            list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, toDraw, 2);
            list->setFramebuffer(framebuffer);
            // The clear writes what the model takes as the memory colour, and pixels that the
            // shader drops must still show it.
            list->clearColor(0, rhi::RenderColor{setup.clear.x, setup.clear.y, setup.clear.z, setup.clear.w});
            list->clearDepth(true, false, 1.0f, 0);
            list->setGraphicsPipelineLayout(ubershader->pipelineLayout());
            list->setPipeline(pipeline);
            list->setGraphicsDescriptorSet(rasterSet->get(), 0);
            // The texture array is bound twice, as sets 1 and 2, between the raster set and the
            // framebuffer set.
            list->setGraphicsDescriptorSet(textures->get(), 1);
            list->setGraphicsDescriptorSet(textures->get(), 2);
            list->setGraphicsDescriptorSet(framebufferSet->get(), 3);
            RasterParams constants;
            constants.screenScale = {1.0f, 1.0f};
            constants.screenOffset = {0.0f, 0.0f};
            list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            list->setVertexBuffers(0, views, 3, RasterInputSlots.data());
            const rhi::RenderViewport viewport = {0.0f, 0.0f, float(Size), float(Size), 0.0f, 1.0f};
            const rhi::RenderRect scissor = {0, 0, int32_t(Size), int32_t(Size)};
            list->setViewports(&viewport, 1);
            list->setScissors(&scissor, 1);
            list->drawInstanced(3, 1, 0, 0);
            // The colour writes must be finished and the target in the copy layout before it is
            // read.
            const rhi::RenderTextureBarrier toCopy = {color, rhi::RenderTextureLayout::COPY_SOURCE};
            list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(
                rhi::RenderTextureCopyLocation::PlacedFootprint(readback, rhi::RenderFormat::R8G8B8A8_UNORM, Size,
                                                                Size, 1, Size),
                rhi::RenderTextureCopyLocation::Subresource(color));
        });
        return valuesOf<uint32_t>(bytesOf(readback, Size * Size * 4));
    }

    // What the model stores at every pixel, as RGBA8 words.
    std::vector<uint32_t> expected(const Case& c) {
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                // The centre of pixel 5 has coordinate 5.5 × 0.5 = 2.75, in texel 2, which is 5 /
                // 2 in whole numbers. Centres fall at a quarter or three quarters of a texel,
                // never on an edge.
                const uint32_t s = x / 2, t = y / 2;  // the texel under the pixel's centre
                model::Draw d;
                d.description = c.description;
                d.rdp = rdpParams(c);
                const bool smooth = (c.description.flags & Smooth) != 0;
                // Without Smooth the first vertex's colour holds for the whole triangle.
                d.shade = smooth ? interpolated(c.vertexColors, x + 0.5f, y + 0.5f) : c.vertexColors[0];
                d.texel0 = c.textures == Textures::Palette ? fromRGBA5551(paletteEntry(paletteIndex(s, t)))
                           : c.textures != Textures::None  ? fromRGBA5551(texelA(s, t))
                                                           : float4{};
                d.texel1 = c.textures == Textures::AB ? fromRGBA5551(texelB(s, t)) : float4{};
                d.memory = c.clear;
                // A pixel that alpha compare drops has no value from the model, and the target
                // keeps its clear colour there.
                pixels.push_back(rgba8(model::pixel(d).value_or(c.clear)));
            }
        }
        return pixels;
    }

    std::unique_ptr<Ubershader> ubershader;
    SpirvShaderSlots slots;
    // The cache is declared after its workers, so it is also destroyed before them if
    // releaseObjects() has not run.
    std::unique_ptr<RenderWorker> directWorker;
    std::unique_ptr<RenderWorker> copyWorker;
    std::unique_ptr<TextureCache> textureCache;
    TextureArrayDescriptorSet* textures = nullptr;
    RasterDescriptorSet* rasterSet = nullptr;
    FramebufferRendererDrawDescriptorSet* framebufferSet = nullptr;
    rhi::RenderTexture* color = nullptr;
    rhi::RenderTexture* depth = nullptr;
    rhi::RenderFramebuffer* framebuffer = nullptr;
};

// Both shaders store the model's pixels, and so each other's.
void expectPixels(const std::vector<uint32_t>& fromUbershader, const std::vector<uint32_t>& fromSpecialized,
                  const std::vector<uint32_t>& model) {
    // Non-fatal, so a mismatch in one shader does not hide the result of the other. Both images
    // are printed row by row.
    EXPECT_EQ(fromUbershader, model) << "ubershader:\n" << hexPixels(fromUbershader) << "model:\n" << hexPixels(model);
    EXPECT_EQ(fromSpecialized, model) << "specialized:\n" << hexPixels(fromSpecialized) << "model:\n"
                                      << hexPixels(model);
}

TEST_F(RasterPixels, UbershaderAndSpecializedShaderStoreWhatTheModelComputes) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The model runs on the CPU from the case alone. Its rgba8() checks run here, under the
        // case's name.
        const std::vector<uint32_t> model = expected(c);
        std::vector<uint32_t> fromUbershader, fromSpecialized;
        drawWithBoth(setupOf(c), fromUbershader, fromSpecialized);
        expectPixels(fromUbershader, fromSpecialized, model);
    }
}

// ---------------------------------------------------------------------------------------------
// Tile sampling: addressing, shift and origin, the filters and texture LOD, against the RDP's
// rules written here. The draws store TEXEL0 (or TEXEL1) as it is.

// One axis of a tile texel index as the RDP addresses it: clamp, then mirror and mask.
int addressAxis(int c, int mask, bool clamp, bool mirror, int last) {
    // `last` must not be negative. The clamp comes before mirror and mask, so a clamped coordinate
    // can still be folded by a mask smaller than the tile.
    if (clamp) {
        c = std::clamp(c, 0, last);
    }
    if (mask != 0) {
        // The bit worth `mask` is set in every second repeat, and inverting the coordinate there
        // reverses its order. With mask 8, coordinate 8 becomes 7 and 9 becomes 6. The mask also
        // brings negative coordinates into range: −1 gives 7.
        if (mirror && (c & mask) != 0) {
            c = ~c;
        }
        c &= mask - 1;
    }
    return c;
}

// One way of reading a tile. The `texel` function is what the model reads, and the test also uses
// it to choose the texture for the draw.
struct SamplingCase {
    const char* name;
    uint32_t filter;            // other mode H bits 12-13: 0 point, 2 the RDP's filter
    bool bilinear;              // four texels instead of the RDP's three
    uint16_t (*texel)(uint32_t, uint32_t);
    RDPTile tile;               // the first tile; the texture is 8 × 8
    float2 uvOffset;
};

// The RDP's filters over texels read by `at`, at tile coordinate st (whole 32nds of a texel):
// from texel floor(st) with the fraction.
float4 filtered(const SamplingCase& c, float2 st, const std::function<float4(int, int)>& at) {
    // floor rather than a cast, because a tile origin can make the coordinate negative: −1.6875
    // belongs to texel −2 with fraction 0.3125.
    const int i = int(std::floor(st.x)), j = int(std::floor(st.y));
    if (c.filter == 0) {
        return at(i, j);
    }
    const float fx = st.x - float(i), fy = st.y - float(j);
    // The neighbours may lie outside the tile; `at` applies the addressing to each one separately.
    const float4 t00 = at(i, j), t10 = at(i + 1, j), t01 = at(i, j + 1), t11 = at(i + 1, j + 1);
    if (c.bilinear) {
        return (t00 * (1.0f - fx) + t10 * fx) * (1.0f - fy) + (t01 * (1.0f - fx) + t11 * fx) * fy;
    }
    // Three texels of the quad count, split along the diagonal from t10 to t01. On the diagonal
    // itself, where fx + fy is 1, both formulas give t10 × fx + t01 × fy, so it does not matter
    // which side owns it.
    if (fx + fy < 1.0f) {
        return t00 + (t10 - t00) * fx + (t01 - t00) * fy;
    }
    return t11 + (t01 - t11) * (1.0f - fx) + (t10 - t11) * (1.0f - fy);
}

TEST_F(RasterPixels, TileSamplingFollowsTheRDPsAddressingAndFilters) {
    // The last texel is given in whole texels and stored in quarters.
    const auto tile = [&](uint32_t cms, uint32_t cmt, int32_t masks, int32_t maskt, float lastS, float lastT) {
        RDPTile t = rgba16Tile(0);
        t.cms = int32_t(cms);
        t.cmt = int32_t(cmt);
        t.masks = masks;
        t.maskt = maskt;
        t.lrs = lastS * 4.0f;
        t.lrt = lastT * 4.0f;
        return t;
    };
    // Bits rather than plain numbers: the model tests bit 0 for mirror and bit 1 for clamp.
    constexpr uint32_t Wrap = 0, Mirror = 1, Clamp = 2;
    RDPTile shifted = tile(Wrap, Wrap, 8, 8, 7, 7);
    shifted.shifts = 0.5f;
    shifted.uls = 8.0f;  // two texels
    // The filtered cases read texture B, whose channels are 0 or 255, so that every weighted sum
    // stays away from a rounding half; the point cases read texture A.
    const SamplingCase cases[] = {
        {"point, wrapping masks", 0, false, texelA, tile(Wrap, Wrap, 8, 8, 7, 7), {0.125f, 0.25f}},
        {"point, mirror in S, clamp without a mask in T", 0, false, texelA, tile(Mirror, Clamp, 8, 0, 7, 5),
         {0.125f, 0.25f}},
        {"point, shift and origin", 0, false, texelA, shifted, {0.125f, 0.25f}},
        {"the RDP's filter, upper triangles, mirrored", 2, false, texelB, tile(Mirror, Mirror, 8, 8, 7, 7),
         {0.625f, 0.75f}},
        {"the RDP's filter, lower triangles", 2, false, texelB, tile(Wrap, Wrap, 8, 8, 7, 7), {0.125f, 0.25f}},
        {"four-texel bilinear, clamp within a mask", 2, true, texelB, tile(Clamp, Wrap, 8, 8, 5, 7),
         {0.125f, 0.25f}},
    };
    const CombinerFields texel = {cZeroAB, cZeroAB, cZeroC, cTexel0, aZero, aZero, aZero, aTexel0};
    for (const SamplingCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrawSetup setup = setupOf(Case{"", {}, Textures::None});
        // S in the low two bits and T in the next two. The flags take this group twice, at bits 9
        // and 13, so mirror in S with clamp in T is 9 in both places.
        const uint32_t modes = uint32_t(c.tile.cms) | uint32_t(c.tile.cmt) << 2;
        setup.description = with(oneCycle(texel), OpaqueOneCycle, c.filter << 12,
                                 Smooth | UsesTexel0 | (c.bilinear ? 1u << 4 : 0) | modes << 9 | modes << 13);
        setup.rdpTiles = {c.tile};
        // Comparing the function pointers ties the bound texture to the one the model reads. A
        // function other than texelA selects texture B.
        setup.gpuTiles = {gpuTile(c.texel == texelA ? TextureIndexA : TextureIndexB, 0)};
        setup.uvScale = {1.0f, 1.0f};
        setup.uvOffset = c.uvOffset;

        std::vector<uint32_t> model;
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                // The coordinate at the pixel's centre in 10.5, shifted in 10.5, moved to the origin.
                const float2 uv = {x + 0.5f + c.uvOffset.x, y + 0.5f + c.uvOffset.y};
                // The shift case at x = 0: 0.625 × 32 = 20, halved to 10, is 0.3125 texels. Less
                // the origin of 8 quarters it is −1.6875, so texel −2, which wraps to 6. The floor
                // comes after the shift, and the origin is taken off last.
                const float2 st = {std::floor(uv.x * 32.0f * c.tile.shifts) / 32.0f - c.tile.uls / 4.0f,
                                   std::floor(uv.y * 32.0f * c.tile.shiftt) / 32.0f - c.tile.ult / 4.0f};
                const auto at = [&](int s, int t) {
                    // An axis without a mask always clamps; otherwise coordinates past the tile
                    // would reach the texel function unbounded. The last texel goes back from
                    // quarters to whole texels here.
                    const int u = addressAxis(s, c.tile.masks, (c.tile.cms & 2) != 0 || c.tile.masks == 0,
                                              (c.tile.cms & 1) != 0, int(c.tile.lrs) / 4);
                    const int v = addressAxis(t, c.tile.maskt, (c.tile.cmt & 2) != 0 || c.tile.maskt == 0,
                                              (c.tile.cmt & 1) != 0, int(c.tile.lrt) / 4);
                    return fromRGBA5551(c.texel(uint32_t(u), uint32_t(v)));
                };
                model.push_back(rgba8(filtered(c, st, at)));
            }
        }
        std::vector<uint32_t> fromUbershader, fromSpecialized;
        drawWithBoth(setup, fromUbershader, fromSpecialized);
        expectPixels(fromUbershader, fromSpecialized, model);
    }
}

// Texture LOD: a texel rate of 3 across the pixel chooses level 1 (the second tile) for TEXEL0 and
// level 2, which only the draw's records hold, for TEXEL1.
TEST_F(RasterPixels, TextureLODChoosesTheLevelByTheTexelRate) {
    // Each level halves the coordinate once more, through shift factors of 0.5 and then 0.25.
    RDPTile level1 = rgba16Tile(0);
    level1.shifts = level1.shiftt = 0.5f;
    RDPTile level2 = rgba16Tile(0);
    level2.shifts = level2.shiftt = 0.25f;
    // The same draw twice, with the combiner passing TEXEL0 and then TEXEL1, so each of the two
    // chosen levels is seen by itself.
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "TEXEL1" : "TEXEL0");
        const uint32_t source = second ? cTexel1 : cTexel0;
        const CombinerFields fields = {cZeroAB, cZeroAB, cZeroC, source, aZero, aZero, aZero, second ? 2u : aTexel0};
        DrawSetup setup = setupOf(Case{"", {}, Textures::None});
        setup.description = with(oneCycle(fields), OpaqueOneCycle, 1u << 16, Smooth | UsesTexel0 | UsesTexel1);
        setup.rdpTiles = {rgba16Tile(0), level1, level2};
        // Textures alternate between levels, so TEXEL0 has to show texture B and TEXEL1 texture A.
        // A neighbouring level would show the other image.
        setup.gpuTiles = {gpuTile(TextureIndexA, 0), gpuTile(TextureIndexB, 0), gpuTile(TextureIndexA, 0)};
        // Three texels a pixel lies between 2 and 4, that is between the rates of level 1 and
        // level 2, and the lower level is the one chosen for TEXEL0.
        setup.uvScale = {3.0f, 3.0f};
        setup.uvOffset = {0.125f, 0.125f};
        std::vector<uint32_t> model;
        for (uint32_t y = 0; y < Size; y++) {
            for (uint32_t x = 0; x < Size; x++) {
                const float2 uv = {3.0f * (x + 0.5f) + 0.125f, 3.0f * (y + 0.5f) + 0.125f};
                const RDPTile& tile = second ? level2 : level1;
                // At x = 5 the coordinate is 16.625: level 1 makes it 8.3125, which wraps to texel
                // 0, and level 2 makes it 4.15625, texel 4. The coordinates are positive, so the
                // mask with 7 is the whole of the wrap.
                const uint32_t s = uint32_t(std::floor(uv.x * tile.shifts)) & 7;
                const uint32_t t = uint32_t(std::floor(uv.y * tile.shiftt)) & 7;
                model.push_back(rgba8(fromRGBA5551(second ? texelA(s, t) : texelB(s, t))));
            }
        }
        std::vector<uint32_t> fromUbershader, fromSpecialized;
        drawWithBoth(setup, fromUbershader, fromSpecialized);
        expectPixels(fromUbershader, fromSpecialized, model);
    }
}

// The multisampled modules make pipelines for four samples, the ubershader's and a specialized
// one of each flat-colour kind, without a word from the validation layer.
TEST_F(RasterPixels, MultisampledShadersMakeTheirPipelines) {
    MultisamplingState fourSamples;
    // The request below keeps a pointer to this state, so it has to live as long as the request is
    // used.
    fourSamples.sampleCount = 4;
    Ubershader multisampled(device.get(), rhi::RenderShaderFormat::SPIRV, fourSamples, *library, 2);
    multisampled.waitForPipelines();
    // The three low bits of the variant number stand for depth test, depth write and coverage
    // alpha, in the argument order of pipelineFor().
    for (uint32_t variant = 0; variant < Ubershader::VariantCount; variant++) {
        EXPECT_NE(multisampled.pipelineFor((variant & 1) != 0, (variant & 2) != 0, (variant & 4) != 0), nullptr);
    }
    ShaderCompiler compiler;
    RasterShaderRequest request;
    request.device = device.get();
    request.shaderFormat = rhi::RenderShaderFormat::SPIRV;
    request.multisampling = &fourSamples;
    request.compiler = &compiler;
    request.spirvShaders = &slots;
    for (const Case& c : cases()) {
        // Only the description changes from case to case. Nothing is drawn: the shader is made,
        // checked and released at once.
        request.description = c.description;
        EXPECT_NE(RasterShader::create(request, multisampled.pipelineLayout()), nullptr) << c.name;
    }
}

} // namespace
} // namespace RO64
