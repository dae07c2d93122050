#pragma once

// The HLSL text of a specialized raster shader: entry points that call the ubershader's exported
// RasterVS and RasterPS with the description's words as constants. The Direct3D 12 path compiles
// it; the debugger shows it.

#include <string>

#include "ro64/shaders/shader_description.h"

namespace RO64 {

struct RasterShaderText {
    std::string vertexShader;
    std::string pixelShader;
};

// "RenderParams rp;rp.omL = ...U;rp.omH = ...U;rp.ccL = ...U;rp.ccH = ...U;rp.flags = ...;"
std::string generateRenderParamsText(const ShaderDescription& description);

RasterShaderText generateRasterShaderText(const ShaderDescription& description);

} // namespace RO64
