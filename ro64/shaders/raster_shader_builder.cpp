// Building the ubershader and specialized raster shaders for the shader cache.
#include "ro64/shaders/raster_shader_builder.h"

#include <cstdio>

#include "ro64/shaders/raster_shader.h"
#include "ro64/shaders/ubershader_modules.h"

namespace RO64 {

RasterShaderBuilder::~RasterShaderBuilder() = default;

void RasterShaderBuilder::setup(const ShaderCacheSetup& setup, SpirvShaderSlots& slots) {
    // The old ubershader's builders finish before its pipelines go.
    current.reset();
    if (setup.library == nullptr) {
        std::fputs("The ubershader needs the shader library's samplers.\n", stderr);
        return;
    }
    current = std::make_unique<Ubershader>(setup.device, setup.shaderFormat, setup.multisampling, *setup.library,
                                           setup.ubershaderThreadCount);
    if (setup.shaderFormat == rhi::RenderShaderFormat::SPIRV) {
        loadUbershaderSpirvModules(slots);
    }
}

std::unique_ptr<RasterShader> RasterShaderBuilder::build(const RasterShaderRequest& request) {
    // Specialized shaders share the ubershader's layout, which exists once its constructor ran.
    return RasterShader::create(request, current != nullptr ? current->pipelineLayout() : nullptr);
}

} // namespace RO64
