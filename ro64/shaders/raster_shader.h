#pragma once

// A raster pipeline specialized for one shader description: what the shader cache builds in the
// background and the framebuffer renderer binds once it exists. On SPIR-V devices its shaders are
// the specialization modules with the description's five words as constants and the code that
// they rule out removed.

#include <memory>

#include "rhi/render_interface.h"
#include "ro64/shaders/shader_builder.h"
#include "ro64/shaders/shader_description.h"

namespace RO64 {

class RasterShader {
public:
    RasterShader(const ShaderDescription& description, std::unique_ptr<rhi::RenderPipeline> pipeline)
        : shaderDescription(description), rasterPipeline(std::move(pipeline)) {}

    // Builds the shader of request.description with the ubershader's layout. Null, after one line
    // on standard error, when it cannot be made: the specializer refuses a module, or the device
    // a shader or the pipeline; the draws of that description then keep the ubershader. Runs on
    // any number of threads at once.
    static std::unique_ptr<RasterShader> create(const RasterShaderRequest& request,
                                                const rhi::RenderPipelineLayout* pipelineLayout);

    const ShaderDescription& description() const { return shaderDescription; }
    const rhi::RenderPipeline* pipeline() const { return rasterPipeline.get(); }

private:
    ShaderDescription shaderDescription;
    std::unique_ptr<rhi::RenderPipeline> rasterPipeline;
};

} // namespace RO64
