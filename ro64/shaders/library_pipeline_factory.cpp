/*
 * Turns closed layout descriptions and embedded SPIR-V into pipeline layouts and pipelines. Each
 * compute or graphics call makes the layout first, then a shader that lives only for that call,
 * then the pipeline. A failure leaves the pipeline member empty and clears one shared flag, but
 * later calls still run, so a single set-up can name several members. The caller therefore asks
 * for success once, after the last member.
 */
#include "ro64/shaders/library_pipeline_factory.h"

#include <cstdio>

#include "ro64/common/gpu/descriptor_set_builder.h"
#include "ro64/shaders/modules/fullscreenVS.h"

namespace RO64 {

void buildLibraryLayout(PipelineLayoutBuilder& builder, uint32_t pushConstantSize,
                        rhi::RenderShaderStageFlags stages, std::initializer_list<const DescriptorSetBuilder*> sets) {
    builder.begin(false, false);
    // Vulkan does not allow a push-constant range of size 0, so a pass without constants adds
    // none.
    if (pushConstantSize > 0) {
        builder.addPushConstant(0, 0, pushConstantSize, stages, 0);
    }
    // The position in the list is the set number: the first entry becomes set 0, the next set 1.
    for (const DescriptorSetBuilder* set : sets) {
        builder.addDescriptorSet(set->desc());
    }
    builder.end();
}

LibraryPipelineFactory::LibraryPipelineFactory(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device)
    : device(device), format(renderInterface->getCapabilities().shaderFormat) {
    // If this fails, compute members can still be made, but the set-up as a whole has already
    // failed.
    fullscreenVertexShader = shader({ShaderModules::fullscreenVS}, "VSMain");
    if (fullscreenVertexShader == nullptr) {
        fail("fullscreenVertexShader");
    }
}

void reportUnmadeLibraryMember(const char* name) {
    std::fprintf(stderr, "The shader library could not create %s.\n", name);
}

void LibraryPipelineFactory::fail(const char* name) {
    reportUnmadeLibraryMember(name);
    // The flag never returns to true, so a later success cannot hide an earlier failure.
    ok = false;
}

// Returns null without reporting it, since only the caller knows which member the shader was for.
std::unique_ptr<rhi::RenderShader> LibraryPipelineFactory::shader(EmbeddedShader shader, const char* entryPoint) {
    // Only the SPIR-V form exists: an interface that takes another gets no shader.
    if (format != rhi::RenderShaderFormat::SPIRV || shader.spirv.empty()) {
        return nullptr;
    }
    // The span counts 32-bit words and the size is passed in bytes: 100 words give 400.
    return device->createShader(shader.spirv.data(), shader.spirv.size_bytes(), entryPoint, format);
}

// LibraryMember is passed by value but holds references, so the assignment below replaces the
// library's own layout.
bool LibraryPipelineFactory::layout(LibraryMember member, const PipelineLayoutBuilder& builder) {
    member.layout = device->createPipelineLayout(builder.desc());
    if (member.layout == nullptr) {
        // The assignment has already released any earlier layout, so a pipeline left from an
        // earlier set-up goes with it.
        member.pipeline.reset();
        fail(member.name);
        return false;
    }
    return true;
}

void LibraryPipelineFactory::compute(LibraryMember member, const PipelineLayoutBuilder& builder,
                                     EmbeddedShader computeShader, uint32_t groupX, uint32_t groupY) {
    if (!layout(member, builder)) {
        return;
    }
    // Needed only until the pipeline is created, and released when this call returns.
    const std::unique_ptr<rhi::RenderShader> program = shader(computeShader, "CSMain");
    if (program == nullptr) {
        member.pipeline.reset();
        fail(member.name);
        return;
    }
    rhi::RenderComputePipelineDesc desc;
    desc.pipelineLayout = member.layout.get();
    desc.computeShader = program.get();
    desc.threadGroupSizeX = groupX;
    desc.threadGroupSizeY = groupY;
    desc.threadGroupSizeZ = 1;
    // Replaces any earlier pipeline even when the result is null, so only the report is left to do
    // on failure.
    member.pipeline = device->createComputePipeline(desc);
    if (member.pipeline == nullptr) {
        fail(member.name);
    }
}

void LibraryPipelineFactory::graphics(LibraryMember member, const PipelineLayoutBuilder& builder,
                                      EmbeddedShader pixelShader, const LibraryGraphicsState& state,
                                      const rhi::RenderPipelineLayout* pipelineLayout) {
    if (!layout(member, builder)) {
        return;
    }
    // Without the vertex shader, which was named already, no graphics pipeline can be made.
    if (fullscreenVertexShader == nullptr) {
        // The constructor has already cleared the success flag, so leaving without fail still
        // fails the set-up.
        member.pipeline.reset();
        return;
    }
    const std::unique_ptr<rhi::RenderShader> program = shader(pixelShader, "PSMain");
    if (program == nullptr) {
        member.pipeline.reset();
        fail(member.name);
        return;
    }
    rhi::RenderGraphicsPipelineDesc desc;
    // The layout member was filled above in either case; this only picks which layout object the
    // pipeline is made with.
    desc.pipelineLayout = pipelineLayout != nullptr ? pipelineLayout : member.layout.get();
    desc.vertexShader = fullscreenVertexShader.get();
    desc.pixelShader = program.get();
    desc.primitiveTopology = rhi::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = rhi::RenderCullMode::NONE;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = state.colorFormat;
    rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = state.alphaBlend;
    // With blending, colour is source × a + target × (1 − a): a source of 1.0 with alpha 0.25 over
    // 0.0 gives 0.25. Without it, ONE and ZERO stand for plain replacement.
    blend.srcBlend = state.alphaBlend ? rhi::RenderBlend::SRC_ALPHA : rhi::RenderBlend::ONE;
    blend.dstBlend = state.alphaBlend ? rhi::RenderBlend::INV_SRC_ALPHA : rhi::RenderBlend::ZERO;
    blend.blendOp = rhi::RenderBlendOperation::ADD;
    // Alpha uses ONE, not SRC_ALPHA, so coverage builds up: 0.5 over 0.5 gives 0.5 + 0.5 × 0.5 =
    // 0.75, where SRC_ALPHA would give 0.5.
    blend.srcBlendAlpha = rhi::RenderBlend::ONE;
    blend.dstBlendAlpha = state.alphaBlend ? rhi::RenderBlend::INV_SRC_ALPHA : rhi::RenderBlend::ZERO;
    blend.blendOpAlpha = rhi::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = rhi::RenderColorWriteEnable::ALL;
    if (state.writesDepth) {
        desc.depthTargetFormat = rhi::RenderFormat::D32_FLOAT;
        // The test rejects nothing with ALWAYS, but it has to be enabled because depth writes do
        // not happen while the depth test is off.
        desc.depthEnabled = true;
        desc.depthWriteEnabled = true;
        desc.depthFunction = rhi::RenderComparisonFunction::ALWAYS;
    }
    desc.multisampling = state.multisampling;
    member.pipeline = device->createGraphicsPipeline(desc);
    if (member.pipeline == nullptr) {
        fail(member.name);
    }
}

} // namespace RO64
