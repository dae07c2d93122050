#include "ro64/shaders/shader_library.h"

#include <span>

#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"
#include "ro64/shaders/modules/textureDecode.h"
#include "ro64/shaders/pipeline_layout_builder.h"
#include "ro64/shaders/texture_decode_constants.h"

namespace RO64 {

namespace {

// A compute pipeline from an embedded SPIR-V module; the shader object goes once the
// pipeline exists. Null when the interface takes no SPIR-V or the device refused a part.
std::unique_ptr<rhi::RenderPipeline> createComputePipeline(rhi::RenderInterface* renderInterface,
                                                           rhi::RenderDevice* device,
                                                           const rhi::RenderPipelineLayout* layout,
                                                           std::span<const uint32_t> spirv, uint32_t groupX,
                                                           uint32_t groupY) {
    if (layout == nullptr || renderInterface->getCapabilities().shaderFormat != rhi::RenderShaderFormat::SPIRV) {
        return nullptr;
    }
    const std::unique_ptr<rhi::RenderShader> shader =
        device->createShader(spirv.data(), spirv.size_bytes(), "CSMain", rhi::RenderShaderFormat::SPIRV);
    if (shader == nullptr) {
        return nullptr;
    }
    rhi::RenderComputePipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.computeShader = shader.get();
    desc.threadGroupSizeX = groupX;
    desc.threadGroupSizeY = groupY;
    return device->createComputePipeline(desc);
}

} // namespace

void ShaderLibrary::setupCommonShaders(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device) {
    PipelineLayoutBuilder builder;
    builder.begin(false, false);
    builder.addPushConstant(0, 0, sizeof(TextureDecodeCB), rhi::RenderShaderStageFlag::COMPUTE);
    const TextureDrawDescriptorSet textureDrawSet;
    builder.addDescriptorSet(textureDrawSet.desc());
    builder.end();
    textureDecodeLayout = device->createPipelineLayout(builder.desc());
    textureDecode = createComputePipeline(renderInterface, device, textureDecodeLayout.get(),
                                          ShaderModules::textureDecode, 8, 8);
}

} // namespace RO64
