#pragma once

// Raster pipelines: the fixed-function state that the ubershader's variants and every
// specialized raster shader share, worked out from a small record of switches, and the switches
// that a shader description asks for.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/shaders/multisampling_state.h"
#include "ro64/shaders/shader_description.h"

namespace RO64 {

struct RasterSwitches {
    bool blend = false;          // the blender reads the framebuffer: the second source weighs it
    bool culling = false;        // front faces are culled
    bool noDepthClip = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool coverageAlpha = false;  // the target's alpha adds up coverage
    bool highColorFormat = false;

    bool operator==(const RasterSwitches&) const = default;
};

// What a description's pixels need of the pipeline. Copy mode neither blends, culls nor touches
// depth; fill mode does not blend.
RasterSwitches rasterSwitchesFor(const ShaderDescription& description);

// The ubershader variant of a draw: depthTest + 2 × depthWrite + 4 × coverageAlpha.
constexpr uint32_t ubershaderVariant(bool depthTest, bool depthWrite, bool coverageAlpha) {
    return uint32_t(depthTest) + 2 * uint32_t(depthWrite) + 4 * uint32_t(coverageAlpha);
}

// The three switches that choose an ubershader variant, as rasterSwitchesFor works them out.
uint32_t ubershaderVariantFor(const ShaderDescription& description);

struct RasterPipelineSetup {
    rhi::RenderDevice* device = nullptr;
    const rhi::RenderPipelineLayout* pipelineLayout = nullptr;
    const rhi::RenderShader* vertexShader = nullptr;
    const rhi::RenderShader* pixelShader = nullptr;
    RasterSwitches switches;
    std::vector<rhi::RenderSpecConstant> specConstants;
    MultisamplingState multisampling;
};

// The raster vertex input: positions (float4), texture coordinates (float2) and colours (float4)
// from slots 0, 1 and 2 at locations 0, 1 and 2. The slots are also what vertex buffers are bound
// with.
extern const std::array<rhi::RenderInputSlot, 3> RasterInputSlots;
void setRasterVertexInput(rhi::RenderGraphicsPipelineDesc& desc);

// Null when the device could not make it.
std::unique_ptr<rhi::RenderPipeline> createRasterPipeline(const RasterPipelineSetup& setup);

} // namespace RO64
