/*
 * Checks how RDP render state is decoded: which inputs the colour combiner reads, whether a
 * texture is sampled, how the blender uses memory, when a tile outgrows TMEM and when a rectangle
 * steps one texel per pixel. The helpers pack field values into the 64-bit words the decoders
 * take, and tables of named cases hold the expected answers. No device or State is needed. A wrong
 * shift in a helper would change what its tests mean, not just their input.
 */
#include <gtest/gtest.h>

#include "ro64/common/rdp/load_tile.h"
#include "ro64/hle/rdp/blender_analysis.h"
#include "ro64/hle/rdp/combiner_inputs.h"
#include "ro64/hle/rdp/tmem_reach.h"
#include "ro64/hle/workload/draw_call.h"

namespace {

using namespace RO64;

// Raw G_SETCOMBINE field values of one cycle; the defaults select zero everywhere.
struct CombinerFields {
    // Each default is the highest value its field holds: 4, 4, 5 and 3 bits for colour, 3 bits for
    // alpha. A test therefore sets only the field it is about, and no other field can count as a
    // texture read.
    uint32_t a = 15, b = 15, c = 31, d = 7;
    uint32_t alphaA = 7, alphaB = 7, alphaC = 7, alphaD = 7;
};

// Fields are not masked, so a value too wide for its field would spill into the neighbour. The
// first command word becomes the low half: first.c = 8 lands there as 8 << 15, or 0x40000.
uint64_t combiner(const CombinerFields& first, const CombinerFields& second) {
    const uint32_t w0 = (first.a << 20) | (first.c << 15) | (first.alphaA << 12) | (first.alphaC << 9) |
                        (second.a << 5) | second.c;
    const uint32_t w1 = (first.b << 28) | (second.b << 24) | (second.alphaA << 21) | (second.alphaC << 18) |
                        (first.d << 15) | (first.alphaB << 12) | (first.alphaD << 9) | (second.d << 6) |
                        (second.alphaB << 3) | second.alphaD;
    // The cast has to come before the shift, because shifting a 32-bit value by 32 is undefined.
    return uint64_t(w0) | (uint64_t(w1) << 32);
}

// The cycle type occupies bits 52 and 53, in the high word of the other mode. Force blend and the
// blender fields lie in the low word, so the cases can OR them together without overlap.
constexpr uint64_t OneCycle = 0;
constexpr uint64_t TwoCycle = uint64_t(1) << 52;
constexpr uint64_t Copy = uint64_t(2) << 52;
constexpr uint64_t Fill = uint64_t(3) << 52;
constexpr uint64_t ForceBlend = 0x4000;

// The same number can name different inputs in different slots: 6 is one in A and D, the key
// centre in B and the key scale in C. That is why each colour slot has its own decoder.
TEST(CombinerInputs, DecodersMapTheFieldValues) {
    EXPECT_EQ(decodeCombinerColorA(5), CombinerInput::C_ENVIRONMENT);
    EXPECT_EQ(decodeCombinerColorA(6), CombinerInput::C_ONE);
    EXPECT_EQ(decodeCombinerColorA(7), CombinerInput::C_NOISE);
    EXPECT_EQ(decodeCombinerColorB(6), CombinerInput::C_KEY_CENTER);
    EXPECT_EQ(decodeCombinerColorB(7), CombinerInput::C_K4);
    EXPECT_EQ(decodeCombinerColorC(6), CombinerInput::C_KEY_SCALE);
    EXPECT_EQ(decodeCombinerColorC(14), CombinerInput::C_PRIM_LOD_FRAC);
    EXPECT_EQ(decodeCombinerColorC(15), CombinerInput::C_K5);
    EXPECT_EQ(decodeCombinerColorC(16), CombinerInput::C_ZERO);
    EXPECT_EQ(decodeCombinerColorD(6), CombinerInput::C_ONE);
    EXPECT_EQ(decodeCombinerAlphaABD(6), CombinerInput::A_ONE);
    EXPECT_EQ(decodeCombinerAlphaC(0), CombinerInput::A_LOD_FRACTION);
    EXPECT_EQ(decodeCombinerAlphaC(6), CombinerInput::A_PRIM_LOD_FRAC);

    CombinerFields first, second;
    first.c = 8;  // TEXEL0_ALPHA
    second.d = 4;
    const uint64_t value = combiner(first, second);
    // Positions 0 to 3 are the colour inputs A to D and the alpha inputs follow; the flag picks
    // the second cycle. Position 4 is still at its default 7 and gives the same C_ZERO that colour
    // inputs use.
    EXPECT_EQ(decodeCombinerInput(value, 2, false), CombinerInput::C_TEXEL0_ALPHA);
    EXPECT_EQ(decodeCombinerInput(value, 3, true), CombinerInput::C_SHADE);
    EXPECT_EQ(decodeCombinerInput(value, 4, false), CombinerInput::C_ZERO);
}

// Copy and fill ignore the combiner: copy reports texel 0 with no texture input set, fill reports
// nothing with one set. One-cycle mode looks at the second cycle's fields. In two-cycle mode the
// second cycle sees the texels swapped, so its TEXEL0 counts as texel 1.
TEST(CombinerInputs, UsesTexture) {
    CombinerFields none;
    CombinerFields texel0Alpha;
    texel0Alpha.c = 8;
    CombinerFields texel1;
    texel1.a = 2;
    CombinerFields alphaTexel0;
    alphaTexel0.alphaC = 1;
    CombinerFields colorTexel0;
    colorTexel0.c = 1;

    struct Case {
        const char* name;
        uint64_t combiner;
        uint64_t otherMode;
        uint32_t texel;
        // With texel1.a = 2 in the second cycle, exact one-cycle answers true for texel 1 and
        // false for texel 0. Without the flag the answers change places, since the read is then
        // reported under texel 0.
        bool exactOneCycle;
        bool expected;
    };
    const Case cases[] = {
        {"copy samples texel 0", combiner(none, none), Copy, 0, false, true},
        {"copy never texel 1", combiner(none, texel1), Copy, 1, false, false},
        {"fill samples nothing", combiner(colorTexel0, colorTexel0), Fill, 0, false, false},
        {"one-cycle texel 1 counts as a texture", combiner(none, texel1), OneCycle, 0, false, true},
        {"one-cycle never reports texel 1", combiner(none, texel1), OneCycle, 1, false, false},
        {"exact one-cycle reports texel 1", combiner(none, texel1), OneCycle, 1, true, true},
        {"exact one-cycle texel 0 unused", combiner(none, texel1), OneCycle, 0, true, false},
        {"one-cycle reads the second cycle's fields", combiner(colorTexel0, none), OneCycle, 0, true, false},
        {"texel alpha is a use", combiner(none, texel0Alpha), OneCycle, 0, true, true},
        {"first cycle alpha texel 0", combiner(alphaTexel0, none), TwoCycle, 0, false, true},
        {"second cycle texel 0 is texel 1", combiner(none, colorTexel0), TwoCycle, 1, false, true},
        {"second cycle texel 0 is not texel 0", combiner(none, colorTexel0), TwoCycle, 0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usesTexture(c.combiner, c.otherMode, c.texel, c.exactOneCycle), c.expected) << c.name;
    }
}

// Blender fields as other mode L bits: P, A, M, B of both cycles.
uint64_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1, uint32_t a1, uint32_t m1,
                 uint32_t b1) {
    // Each first-cycle field sits two bits above its second-cycle twin. M = 1 in both cycles gives
    // 0x400000 | 0x100000 = 0x500000.
    return (p0 << 30) | (p1 << 28) | (a0 << 26) | (a1 << 24) | (m0 << 22) | (m1 << 20) | (b0 << 18) | (b1 << 16);
}

TEST(BlenderAnalysis, DecodeBlender) {
    struct Case {
        const char* name;
        uint64_t otherMode;
        bool standard;
        uint32_t mode;
        // Both describe the first cycle only. usesB0 is set when B selects a multiplier of its own
        // instead of 1 - A.
        bool usesB0, readsMemory0;
    };
    // In the trivial case A = 3 selects zero, so 1 - A is one and the first cycle hands memory on
    // unchanged. It stays standard, yet still counts as reading memory.
    const Case cases[] = {
        // P = input, A = its alpha, M = memory, B = 1 - alpha: ordinary alpha blending.
        {"one cycle without force blend examines nothing", OneCycle | blender(0, 0, 1, 0, 0, 0, 1, 0), true, 0,
         false, false},
        {"one cycle alpha blend", OneCycle | ForceBlend | blender(0, 0, 1, 0, 0, 0, 1, 0), true, 0, false, true},
        {"one cycle with a second multiplier on memory", OneCycle | ForceBlend | blender(0, 0, 1, 1, 0, 0, 0, 0),
         false, 0, true, true},
        {"two cycles reading memory first: fast path 1", TwoCycle | ForceBlend | blender(0, 0, 1, 0, 0, 0, 1, 0),
         false, 1, false, true},
        {"fast path 2 for another first multiplier", TwoCycle | ForceBlend | blender(0, 1, 1, 0, 0, 0, 1, 0), false,
         2, false, true},
        {"two cycles, trivial first", TwoCycle | ForceBlend | blender(0, 3, 1, 0, 0, 0, 1, 0), true, 0, false, true},
        {"copy examines nothing", Copy | ForceBlend | blender(0, 0, 1, 1, 0, 0, 1, 1), true, 0, false, false},
    };
    for (const Case& c : cases) {
        const BlenderAnalysis result = decodeBlender(c.otherMode);
        EXPECT_EQ(result.standard, c.standard) << c.name;
        EXPECT_EQ(result.fastPathMode, c.mode) << c.name;
        EXPECT_EQ(result.usesB[0], c.usesB0) << c.name;
        EXPECT_EQ(result.readsMemory[0], c.readsMemory0) << c.name;
    }
}

TEST(TMEMReach, LimitsOfFullAndHalfTMEM) {
    LoadTile rgba16;
    rgba16.siz = 2;
    rgba16.line = 8;  // 64 bytes a row, 32 texels
    LoadTile rgba32 = rgba16;
    rgba32.siz = 3;
    LoadTile ia32 = rgba32;
    ia32.fmt = 3;
    // 64 bytes per row: 64 rows reach exactly 4096 bytes.
    EXPECT_FALSE(tileExceedsTMEM(rgba16, 32, 64, false));
    EXPECT_TRUE(tileExceedsTMEM(rgba16, 32, 65, false));
    // The last argument halves the limit: 33 rows of 64 bytes are 2112, past 2048.
    EXPECT_TRUE(tileExceedsTMEM(rgba16, 32, 33, true));
    // RGBA texels of 32 bits are split between the two halves of TMEM, so the 64-byte line counts
    // against 2048 bytes even without the flag: 32 rows fill it exactly.
    EXPECT_FALSE(tileExceedsTMEM(rgba32, 32, 32, false));
    EXPECT_TRUE(tileExceedsTMEM(rgba32, 32, 33, false));
    // The same size with format 3 keeps the full 4096 bytes, so 2112 fit.
    EXPECT_FALSE(tileExceedsTMEM(ia32, 32, 33, false));
}

// Steps have ten fraction bits, so 1024 is one texel and 0xFC00, read as a signed 16-bit value, is
// -1024. Both axes must step by one texel, in either direction: 1024 with 512 fails.
TEST(TexRect, OneToOneStepsAreOneTexelEitherWay) {
    const struct {
        int16_t dsdx, dtdy;
        bool oneToOne;
    } cases[] = {{1024, 1024, true}, {int16_t(0xFC00), 1024, true}, {1024, int16_t(0xFC00), true},
                 {2048, 1024, false}, {1024, 512, false}, {0, 0, false}};
    for (const auto& c : cases) {
        DrawCall call;
        call.texRectDsDx = c.dsdx;
        call.texRectDtDy = c.dtdy;
        EXPECT_EQ(isOneToOneTexRect(call), c.oneToOne) << c.dsdx << " " << c.dtdy;
    }
}

} // namespace
