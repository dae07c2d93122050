// The shader description's key and the HLSL texts generated from it.
#include <gtest/gtest.h>

#include <cstring>
#include <xxhash.h>

#include "ro64/shaders/raster_shader_text.h"
#include "ro64/shaders/shader_description.h"

namespace RO64 {
namespace {

TEST(ShaderDescriptionTest, HashCoversTheTwentyBytesInFieldOrder) {
    // Each word repeats one byte value, so the expected bytes are the same on either byte order
    // and only the order of the fields matters.
    const ShaderDescription description = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
    uint8_t bytes[20];
    const uint32_t words[5] = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
    std::memcpy(bytes, words, sizeof(bytes));
    // Equality needs the five words to lie end to end, in declaration order, with nothing else
    // mixed into the key.
    EXPECT_EQ(description.hash(), XXH3_64bits(bytes, sizeof(bytes)));

    // Each byte, the flags' included, changes the key.
    for (size_t i = 0; i < sizeof(bytes); i++) {
        ShaderDescription changed = description;
        // Flipping the top bit always alters the byte. Index 0 touches the first field and indices
        // 16 to 19 the flags.
        reinterpret_cast<uint8_t*>(&changed)[i] ^= 0x80;
        EXPECT_NE(changed.hash(), description.hash()) << "byte " << i;
    }
}

TEST(ShaderDescriptionTest, RenderParamsTextWritesEveryDigit) {
    // The initialiser gives the colour combiner words first, while the text writes the other mode
    // first: 3 and 4 land in omL and omH, 1 and 2 in ccL and ccH. The flags carry no U suffix.
    EXPECT_EQ(generateRenderParamsText({1, 2, 3, 4, 5}),
              "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 1U;rp.ccH = 2U;rp.flags = 5;");
    // 4294967295 is the largest 32-bit value; printed as a signed number it would come out as -1.
    EXPECT_EQ(generateRenderParamsText({0, 0, 4294967295u, 0, 4294967295u}),
              "RenderParams rp;rp.omL = 4294967295U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 4294967295;");
}

// Joins count copies of the piece; a count of zero gives an empty string.
std::string repeat(const char* piece, int count) {
    std::string text;
    for (int i = 0; i < count; i++) {
        text += piece;
    }
    return text;
}

TEST(ShaderDescriptionTest, RasterShaderTexts) {
    // The generated text is compared byte for byte, so blank lines and CRLF line ends count. The
    // repeat calls here alone add 341 line ends, 682 of the 1052 bytes.
    const std::string prelude =
        repeat("\r\n", 10) + "#pragma once" + repeat("\r\n", 7) + "#pragma once" + repeat("\r\n", 303) +
        "uint select_uint(bool cond, uint val1, uint val2) {\r\n    return select(cond, val1, val2);\r\n}" +
        repeat("\r\n", 2) +
        "int select_int(bool cond, int val1, int val2) {\r\n    return select(cond, val1, val2);\r\n}" +
        repeat("\r\n", 11) + "    typedef uint RenderFlags;" + repeat("\r\n", 3) +
        "    struct RenderParams {\r\n        uint ccL;\r\n        uint ccH;\r\n        uint omL;\r\n        uint "
        "omH;\r\n        RenderFlags flags;\r\n    };" +
        repeat("\r\n", 5);
    // Checked first, so that a miscount in the text built above stops the test before the long
    // comparisons.
    ASSERT_EQ(prelude.size(), 1052u);
    // The doubled semicolon belongs to the text: the parameter statements already end in one and
    // the function adds another.
    const std::string function = "RenderParams getRenderParams() {RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = "
                                 "1U;rp.ccH = 2U;rp.flags = 13;; return rp; }";
    // Left open after the smooth colour, because the two cases below close the parameter list
    // differently.
    const std::string vertexDeclaration =
        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out float4, out "
        "float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in "
        "float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
        "oSmoothColor : COLOR0";
    // Shared by both cases: oFlatColor is a local variable in one and an output parameter in the
    // other, and the call reads the same.
    const std::string vertexCall =
        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";
    const std::string pixelDeclaration =
        "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
        "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : "
        "TEXCOORD, in float4 vertexSmoothColor : COLOR0";
    // Kept apart from the declaration because the flat colour input, when there is one, goes in
    // between.
    const std::string pixelOutputs = ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    const std::string pixelCall =
        "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, vertexUV, "
        "vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   pixelColor = resultColor;  "
        " pixelAlpha = resultAlpha;}";

    // Flags bit 3 set: no flat colour interpolant; the pixel shader copies the smooth colour.
    const RasterShaderText withoutFlat = generateRasterShaderText({1, 2, 3, 4, 13});
    // 13 is 8 + 4 + 1, so bit 3 is set. RasterVS still needs somewhere to write the flat colour,
    // hence the local variable that goes no further.
    EXPECT_EQ(withoutFlat.vertexShader, prelude + function + vertexDeclaration + ") { float4 oFlatColor;" + vertexCall);
    EXPECT_EQ(withoutFlat.pixelShader, prelude + function + pixelDeclaration + pixelOutputs +
                                           "float4 vertexFlatColor = vertexSmoothColor;" + pixelCall);

    // Bit 3 clear: COLOR1 out of the vertex shader and into the pixel shader, not interpolated.
    std::string flatFunction = function;
    // "flags = 13" is ten characters long. Going from 13 to 5 clears the 8 and leaves the other
    // bits alone, so any further difference in the output comes from bit 3.
    flatFunction.replace(flatFunction.find("flags = 13"), 10, "flags = 5");
    const RasterShaderText withFlat = generateRasterShaderText({1, 2, 3, 4, 5});
    EXPECT_EQ(withFlat.vertexShader,
              prelude + flatFunction + vertexDeclaration + ", out float4 oFlatColor : COLOR1) {" + vertexCall);
    // The input must carry the same COLOR1 semantic as the vertex shader's output, or the two
    // stages would not link up.
    EXPECT_EQ(withFlat.pixelShader, prelude + flatFunction + pixelDeclaration +
                                        ", nointerpolation in float4 vertexFlatColor : COLOR1" + pixelOutputs +
                                        pixelCall);
}

} // namespace
} // namespace RO64
