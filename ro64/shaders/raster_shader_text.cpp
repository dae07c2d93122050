// Generating the specialized raster shader's HLSL text.
#include "ro64/shaders/raster_shader_text.h"

namespace RO64 {

namespace {

// Writes the HLSL source for one description by joining fixed text with the description's five
// words as decimal literals. Both stages open with the same prelude and a getRenderParams
// function; the entry point that follows only declares RasterVS or RasterPS and passes that record
// to it. The NoFlatColor flag changes both entry points together, because the vertex outputs have
// to match the pixel inputs.
std::string lineEnds(int count) {
    std::string text;
    for (int i = 0; i < count; i++) {
        text += "\r\n";
    }
    return text;
}

// The opening of both texts: the selection helpers and the RenderParams record that the entry
// points need. Its blank lines and CR LF line ends are part of the text that the debugger shows
// and that a compiler's line numbers refer to, so they are kept exactly.
const std::string& prelude() {
    static const std::string text = lineEnds(10) + "#pragma once" + lineEnds(7) + "#pragma once" + lineEnds(303) +
                                    "uint select_uint(bool cond, uint val1, uint val2) {" + lineEnds(1) +
                                    "    return select(cond, val1, val2);" + lineEnds(1) + "}" + lineEnds(2) +
                                    "int select_int(bool cond, int val1, int val2) {" + lineEnds(1) +
                                    "    return select(cond, val1, val2);" + lineEnds(1) + "}" + lineEnds(11) +
                                    "    typedef uint RenderFlags;" + lineEnds(3) + "    struct RenderParams {" +
                                    lineEnds(1) + "        uint ccL;" + lineEnds(1) + "        uint ccH;" +
                                    lineEnds(1) + "        uint omL;" + lineEnds(1) + "        uint omH;" +
                                    lineEnds(1) + "        RenderFlags flags;" + lineEnds(1) + "    };" + lineEnds(5);
    return text;
}

std::string renderParamsFunction(const ShaderDescription& description) {
    return "RenderParams getRenderParams() {" + generateRenderParamsText(description) + "; return rp; }";
}

} // namespace

std::string generateRenderParamsText(const ShaderDescription& description) {
    // Fields are assigned by name, so this order need not follow the record's, which starts with
    // ccL. An omL of 5 becomes "rp.omL = 5U;".
    return "RenderParams rp;rp.omL = " + std::to_string(description.omL) + "U;rp.omH = " +
           std::to_string(description.omH) + "U;rp.ccL = " + std::to_string(description.ccL) + "U;rp.ccH = " +
           std::to_string(description.ccH) + "U;rp.flags = " + std::to_string(description.flags) + ";";
}

RasterShaderText generateRasterShaderText(const ShaderDescription& description) {
    const bool noFlatColor = (description.flags & RenderFlag::NoFlatColor) != 0;
    const std::string common = prelude() + renderParamsFunction(description);

    RasterShaderText text;
    // RasterVS has an out parameter for the flat colour in either case. With NoFlatColor a local
    // variable takes it and the value is dropped; otherwise it leaves the stage as COLOR1.
    text.vertexShader = common +
                        "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, "
                        "out float4, out float4);[shader(\"vertex\")]void VSMain(   in float4 iPosition : POSITION,   "
                        "in float2 iUV : TEXCOORD,   in float4 iColor : COLOR,   out float4 oPosition : SV_POSITION,   "
                        "out float2 oUV : TEXCOORD,   out float4 oSmoothColor : COLOR0" +
                        (noFlatColor ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {") +
                        "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, "
                        "oFlatColor);}";
    // With NoFlatColor there is no COLOR1 input, so the smooth colour stands in for the flat one
    // that RasterPS expects. Otherwise nointerpolation hands the flat colour over unblended across
    // the triangle. When RasterPS returns false the pixel is discarded; when it returns true,
    // SV_TARGET1 carries the alpha that the pipeline's SRC1_ALPHA factors read.
    text.pixelShader = common +
                       "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
                       "float4);[shader(\"pixel\")]void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 "
                       "vertexUV : TEXCOORD, in float4 vertexSmoothColor : COLOR0" +
                       (noFlatColor ? "" : ", nointerpolation in float4 vertexFlatColor : COLOR1") +
                       ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {" +
                       (noFlatColor ? "float4 vertexFlatColor = vertexSmoothColor;" : "") +
                       "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), "
                       "vertexPosition, vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor, "
                       "resultAlpha)) discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    return text;
}

} // namespace RO64
