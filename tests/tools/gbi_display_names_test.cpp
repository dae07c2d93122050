#include "ro64/tools/gbi_display_names.h"

#include <gtest/gtest.h>

#include "ro64/hle/workload/workload.h"

namespace {

using namespace RO64;

// A G_SETCOMBINE word with the given cycle-0 colour inputs and everything else zero.
uint64_t colorCycle0(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t w0 = (a << 20) | (c << 15);
    const uint32_t w1 = (b << 28) | (d << 15);
    return uint64_t(w1) << 32 | w0;
}

TEST(GbiDisplayNames, CombinerEquations) {
    EXPECT_EQ(colorCombinerText(colorCycle0(1, 15, 4, 7), 0), "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)");
    // Input c codes 16 to 31 are all zero, each with its own number.
    for (uint32_t c = 16; c < 32; ++c) {
        EXPECT_EQ(colorCombinerText(colorCycle0(0, 0, c, 0), 0),
                  "(C_COMBINED(0) - C_COMBINED(0)) * C_ZERO(" + std::to_string(c) + ") + C_COMBINED(0)");
    }
    // Alpha input c 0 is the LOD fraction, where input a 0 is the combined alpha.
    EXPECT_EQ(alphaCombinerText(0, 0), "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)");

    // The second cycle's fields, each set to a code that shows where it was read from:
    // colour a 6 (one), b 7 (K4), c 15 (K5), d 6 (one); alpha a 6, b 7, c 6, d 3.
    const uint32_t w0 = (6u << 5) | 15u;
    const uint32_t w1 = (7u << 24) | (6u << 6) | (6u << 21) | (7u << 3) | (6u << 18) | 3u;
    const uint64_t second = uint64_t(w1) << 32 | w0;
    EXPECT_EQ(colorCombinerText(second, 1), "(C_ONE(6) - C_K4(7)) * C_K5(15) + C_ONE(6)");
    EXPECT_EQ(alphaCombinerText(second, 1), "(A_ONE(6) - A_ZERO(7)) * A_PRIM_LOD_FRAC(6) + A_PRIMITIVE(3)");
    EXPECT_STREQ(colorCombinerInputName(21), "Unknown");
}

TEST(GbiDisplayNames, LabelsAndCodeTables) {
    EXPECT_EQ(framebufferPairLabel(3), "Framebuffers #3");
    EXPECT_EQ(imageFormatName(0), "G_IM_FMT_RGBA");
    EXPECT_EQ(imageFormatName(1), "Unknown (1)");
    EXPECT_EQ(imageFormatName(4), "G_IM_FMT_I");
    EXPECT_EQ(imageFormatName(7), "Unknown (7)");
    EXPECT_EQ(imageSizeName(3), "G_IM_SIZ_32b");
    EXPECT_EQ(imageSizeName(4), "Unknown (4)");
    EXPECT_EQ(wrapModeName(3), "G_TX_MIRROR | G_TX_CLAMP");
    EXPECT_EQ(wrapModeName(9), "Unknown (9)");
    EXPECT_STREQ(blenderInputName(BlenderInput::Color, 1), "FRAMEBUFFER_COLOR");
    EXPECT_STREQ(blenderInputName(BlenderInput::A, 3), "ZERO");
    EXPECT_STREQ(blenderInputName(BlenderInput::B, 0), "ONE_MINUS_A");

    Workload workload;
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    for (uint32_t type : {0u, 1u, 5u}) {
        workload.currentFramebufferPair().addProjection(type, type);
    }
    EXPECT_EQ(projectionLabel(workload, 0, 0), "Unknown #0");
    EXPECT_EQ(projectionLabel(workload, 0, 1), "Perspective #1");
    EXPECT_EQ(projectionLabel(workload, 0, 2), "Unknown #2");
    EXPECT_EQ(projectionLabel(workload, 0, 7), "Unknown #7");
    EXPECT_EQ(projectionLabel(workload, 4, 0), "Unknown #0");
}

TEST(GbiDisplayNames, BlocksAndOtherModes) {
    TransformGroup group;
    group.id = 0xABC;
    group.editable = 1;
    EXPECT_EQ(transformGroupText(group),
              "0x00000ABC (POS 2 ROT 2 SCA 2 SKEW 2 PERSP 2 VERT 0 TC 0 TILE 2 LOOKAT 2 ORDER 1 ASPECT 0 EDIT 1)");
    const float4x4 m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, -2, 3, 1}};
    EXPECT_EQ(matrixRowTexts(m)[3], "0.500000 -2.000000 3.000000 1.000000");

    // Alpha compare 2 (unknown), coverage save, z from the primitive, z compare, decal
    // z mode, force blend.
    const uint32_t l = 2u | (3u << 8) | (1u << 2) | (1u << 4) | (3u << 10) | (1u << 14);
    const std::vector<std::string> lines = otherModeLLines(l);
    const std::vector<std::string> expectedL = {
        "Alpha compare: UNKNOWN", "Coverage destination: CVG_DST_SAVE", "Coverage multiply alpha: 0",
        "Alpha coverage select: 0", "Color on coverage: 0", "Anti-aliasing enabled: 0", "Z source: G_ZS_PRIM",
        "Z compare: 1", "Z update: 0", "Z mode: ZMODE_DEC", "Force blender: 1"};
    EXPECT_EQ(lines, expectedL);
    EXPECT_EQ(otherModeLLines(3)[0], "Alpha compare: G_AC_DITHER");

    // Two-cycle, texture filter 1 (unknown), detail, IA16 palette, alpha noise, Bayer
    // dither, key on, LOD, perspective.
    const uint32_t h = (1u << 20) | (1u << 12) | (2u << 17) | (3u << 14) | (2u << 4) | (1u << 6) | (1u << 8) |
                       (1u << 16) | (1u << 19);
    const std::vector<DisplayLine> expectedH = {
        {"Cycle type:", "G_CYC_2CYCLE"},      {"Texture filtering:", "Unknown"},
        {"Texture detail:", "G_TD_DETAIL"},   {"Texture LUT:", "G_TT_IA16"},
        {"Alpha Dither:", "G_AD_NOISE"},      {"RGB Dither:", "G_CD_BAYER"},
        {"Combiner key: G_CK_KEY", ""},       {"Texture LOD: G_TL_LOD", ""},
        {"Texture perspective: G_TP_PERSP", ""}};
    EXPECT_EQ(otherModeHLines(h), expectedH);
    EXPECT_EQ(otherModeHLines(0)[8].label, "Texture perspective: G_TP_NONE");
}

} // namespace
