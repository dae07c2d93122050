// The ubershader's pipelines, their builder threads and the post-blend pipelines.
#include "ro64/shaders/ubershader.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/shaders/modules/postBlendAddPS.h"
#include "ro64/shaders/modules/postBlendSubtractAltPS.h"
#include "ro64/shaders/modules/postBlendSubtractPS.h"
#include "ro64/shaders/pipeline_layout_builder.h"
#include "ro64/shaders/raster_layout.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/ubershader_modules.h"

namespace RO64 {

namespace {

std::unique_ptr<rhi::RenderShader> createShader(rhi::RenderDevice* device, std::span<const uint32_t> module,
                                                const char* entryPoint) {
    return device->createShader(module.data(), module.size_bytes(), entryPoint, rhi::RenderShaderFormat::SPIRV);
}

} // namespace

std::vector<std::vector<uint32_t>> Ubershader::builderJobs(uint32_t threadCount) {
    std::vector<std::vector<uint32_t>> lists(std::clamp<uint32_t>(threadCount, 1, MaxBuilderThreads));
    for (uint32_t variant = 0; variant < VariantCount; variant++) {
        lists[variant % lists.size()].push_back(variant);
    }
    return lists;
}

Ubershader::Ubershader(rhi::RenderDevice* device, rhi::RenderShaderFormat format,
                       const MultisamplingState& multisampling, const ShaderLibrary& library, uint32_t threadCount) {
    // Only the SPIR-V form of the raster shaders is built on this platform.
    if (format != rhi::RenderShaderFormat::SPIRV) {
        return;
    }
    vertexShader = createShader(device, ubershaderVertexModule(), "VSMain");
    pixelShader = createShader(device, ubershaderPixelModule(multisampling.sampleCount > 1), "PSMain");

    PipelineLayoutBuilder layoutBuilder;
    buildRasterLayout(layoutBuilder, RasterLayoutKind::Raster, library.linearSamplerTable(),
                      library.nearestSamplerTable(), device->getCapabilities().raytracing);
    layout = device->createPipelineLayout(layoutBuilder.desc());
    if (vertexShader == nullptr || pixelShader == nullptr || layout == nullptr) {
        std::fprintf(stderr, "The ubershader could not create its %s.\n", layout == nullptr ? "layout" : "shaders");
        return;
    }

    RasterPipelineSetup base;
    base.device = device;
    base.pipelineLayout = layout.get();
    base.vertexShader = vertexShader.get();
    base.pixelShader = pixelShader.get();
    base.switches.blend = true;
    base.switches.noDepthClip = true;
    base.switches.highColorFormat = library.usesHDR;
    base.multisampling = multisampling;
    for (const std::vector<uint32_t>& variants : builderJobs(threadCount)) {
        std::vector<RasterPipelineSetup>& list = jobs.emplace_back();
        for (uint32_t variant : variants) {
            RasterPipelineSetup setup = base;
            setup.switches.depthTest = (variant & 1) != 0;
            setup.switches.depthWrite = (variant & 2) != 0;
            setup.switches.coverageAlpha = (variant & 4) != 0;
            list.push_back(setup);
        }
    }
    try {
        for (uint32_t index = 0; index < jobs.size(); index++) {
            builders.emplace_back(&Ubershader::pipelineThreadLoop, this, index);
        }
    } catch (...) {
        // The threads that did start must not wait for a first variant that nobody builds.
        {
            std::lock_guard<std::mutex> lock(firstVariantMutex);
            firstVariantDone = true;
        }
        firstVariantCondition.notify_all();
        joinBuilders();
        throw;
    }
    createPostBlendPipelines(device, multisampling, library.usesHDR);
}

Ubershader::~Ubershader() {
    joinBuilders();
}

void Ubershader::pipelineThreadLoop(uint32_t index) {
    if (index != 0) {
        std::unique_lock<std::mutex> lock(firstVariantMutex);
        firstVariantCondition.wait(lock, [this] { return firstVariantDone; });
    }
    for (const RasterPipelineSetup& setup : jobs[index]) {
        const uint32_t variant =
            ubershaderVariant(setup.switches.depthTest, setup.switches.depthWrite, setup.switches.coverageAlpha);
        if (variant == 0) {
            // The first variant is made alone: the others wait for it, so that the driver's work
            // for the shaders is done once.
            {
                std::lock_guard<std::mutex> lock(firstVariantMutex);
                pipelines[0] = createRasterPipeline(setup);
                firstVariantDone = true;
            }
            firstVariantCondition.notify_all();
        } else {
            pipelines[variant] = createRasterPipeline(setup);
        }
        if (pipelines[variant] == nullptr) {
            std::fprintf(stderr, "The ubershader could not create its pipeline variant %u.\n", variant);
        }
    }
}

void Ubershader::createPostBlendPipelines(rhi::RenderDevice* device, const MultisamplingState& multisampling,
                                          bool usesHDR) {
    struct PostBlend {
        std::span<const uint32_t> module;
        rhi::RenderBlendOperation operation;
        std::unique_ptr<rhi::RenderPipeline>& pipeline;
    };
    const PostBlend passes[] = {
        {ShaderModules::postBlendAddPS, rhi::RenderBlendOperation::ADD, postBlendAddPipeline},
        {ShaderModules::postBlendSubtractPS, rhi::RenderBlendOperation::REV_SUBTRACT, postBlendSubtractPipeline},
        {ShaderModules::postBlendSubtractAltPS, rhi::RenderBlendOperation::REV_SUBTRACT, postBlendSubtractAltPipeline},
    };
    for (const PostBlend& pass : passes) {
        const std::unique_ptr<rhi::RenderShader> shader = createShader(device, pass.module, "PSMain");
        rhi::RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = shader.get();
        desc.primitiveTopology = rhi::RenderPrimitiveTopology::TRIANGLE_LIST;
        setRasterVertexInput(desc);
        desc.cullMode = rhi::RenderCullMode::NONE;
        desc.renderTargetCount = 1;
        desc.renderTargetFormat[0] = renderTargetColorFormat(usesHDR);
        desc.depthTargetFormat = renderTargetDepthFormat();
        desc.depthClipEnabled = true;
        desc.multisampling = multisampling;
        rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        blend.srcBlend = rhi::RenderBlend::ONE;
        blend.dstBlend = rhi::RenderBlend::ONE;
        blend.blendOp = pass.operation;
        blend.srcBlendAlpha = rhi::RenderBlend::ZERO;
        blend.dstBlendAlpha = rhi::RenderBlend::ONE;
        blend.blendOpAlpha = rhi::RenderBlendOperation::ADD;
        blend.renderTargetWriteMask = rhi::RenderColorWriteEnable::ALL;
        if (shader != nullptr) {
            pass.pipeline = device->createGraphicsPipeline(desc);
        }
        if (pass.pipeline == nullptr) {
            std::fputs("The ubershader could not create a post-blend pipeline.\n", stderr);
        }
    }
}

void Ubershader::waitForPipelines() {
    joinBuilders();
}

void Ubershader::joinBuilders() {
    if (joined) {
        return;
    }
    for (std::thread& builder : builders) {
        builder.join();
    }
    builders.clear();
    jobs.clear();
    vertexShader.reset();
    pixelShader.reset();
    joined = true;
}

const rhi::RenderPipeline* Ubershader::pipelineFor(bool depthTest, bool depthWrite, bool coverageAlpha) const {
    return pipelines[ubershaderVariant(depthTest, depthWrite, coverageAlpha)].get();
}

} // namespace RO64
