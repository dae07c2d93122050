#pragma once

// A raster pipeline specialized for one shader description: what the shader cache builds in the
// background and the framebuffer renderer binds once it exists.

#include <memory>

#include "rhi/render_interface.h"
#include "ro64/shaders/shader_description.h"

namespace RO64 {

class RasterShader {
public:
    RasterShader(const ShaderDescription& description, std::unique_ptr<rhi::RenderPipeline> pipeline)
        : shaderDescription(description), rasterPipeline(std::move(pipeline)) {}

    const ShaderDescription& description() const { return shaderDescription; }
    // Null when the device could not create it.
    const rhi::RenderPipeline* pipeline() const { return rasterPipeline.get(); }

private:
    ShaderDescription shaderDescription;
    std::unique_ptr<rhi::RenderPipeline> rasterPipeline;
};

} // namespace RO64
