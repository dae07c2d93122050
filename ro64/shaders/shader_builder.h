#pragma once

// What the shader cache builds with: the ubershader for a device and sample count, and one
// specialized raster shader per description. RasterShaderBuilder (raster_shader_builder.h) makes
// real pipelines; tests give the cache one of their own.

#include <array>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/shaders/multisampling_state.h"
#include "ro64/shaders/shader_compiler.h"
#include "ro64/shaders/shader_description.h"
#include "ro64/shaders/spirv/spirv_shader.h"

namespace RO64 {

class RasterShader;
class ShaderLibrary;
class Ubershader;

// The parsed SPIR-V modules that specialization starts from, in the cache's module slots.
using SpirvShaderSlots = std::array<SpirvShader, 10>;

struct ShaderCacheSetup {
    rhi::RenderDevice* device = nullptr;
    rhi::RenderShaderFormat shaderFormat = rhi::RenderShaderFormat::UNKNOWN;
    const ShaderLibrary* library = nullptr;
    MultisamplingState multisampling;
    uint32_t ubershaderThreadCount = 1;
};

// Everything one specialized shader is built from.
struct RasterShaderRequest {
    rhi::RenderDevice* device = nullptr;
    ShaderDescription description;
    rhi::RenderShaderFormat shaderFormat = rhi::RenderShaderFormat::UNKNOWN;
    const MultisamplingState* multisampling = nullptr;
    ShaderCompiler* compiler = nullptr;
    const SpirvShaderSlots* spirvShaders = nullptr;
};

class ShaderBuilder {
public:
    virtual ~ShaderBuilder() = default;

    // Replaces the ubershader with one for this device, format and sampling and, on SPIR-V
    // devices, parses the specialization modules into the slots. No compile runs meanwhile.
    virtual void setup(const ShaderCacheSetup& setup, SpirvShaderSlots& slots) = 0;

    // The current ubershader; null before the first setup.
    virtual Ubershader* ubershader() = 0;

    // Builds one specialized shader. Called on the cache's compile threads, several at once; may
    // throw (a compile error on the Direct3D 12 path) and may return null.
    virtual std::unique_ptr<RasterShader> build(const RasterShaderRequest& request) = 0;
};

} // namespace RO64
