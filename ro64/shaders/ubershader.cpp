// The ubershader's pipelines, the post-blend pipelines and the threads that build them.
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

// The module spans count 32-bit words, while the device is given the size in bytes.
std::unique_ptr<rhi::RenderShader> createShader(rhi::RenderDevice* device, std::span<const uint32_t> module,
                                                const char* entryPoint) {
    return device->createShader(module.data(), module.size_bytes(), entryPoint, rhi::RenderShaderFormat::SPIRV);
}

// The post-blend pipelines in job order: add, subtract, and subtract with the other noise.
struct PostBlendPass {
    std::span<const uint32_t> module;
    rhi::RenderBlendOperation operation;
};
// A pass's position here is also its index in postBlendShaders and in the pointer table of build,
// so all three must keep the same order. With both colour factors at one, ADD gives target plus
// source and REV_SUBTRACT target minus source.
const PostBlendPass PostBlendPasses[Ubershader::PostBlendCount] = {
    {ShaderModules::postBlendAddPS, rhi::RenderBlendOperation::ADD},
    {ShaderModules::postBlendSubtractPS, rhi::RenderBlendOperation::REV_SUBTRACT},
    {ShaderModules::postBlendSubtractAltPS, rhi::RenderBlendOperation::REV_SUBTRACT},
};

} // namespace

uint32_t Ubershader::builderCount(uint32_t threadCount) {
    return std::clamp<uint32_t>(threadCount, 1, MaxBuilderThreads);
}

Ubershader::Ubershader(rhi::RenderDevice* device, rhi::RenderShaderFormat format,
                       const MultisamplingState& multisampling, const ShaderLibrary& library, uint32_t threadCount) {
    // Only the SPIR-V form of the raster shaders is built on this platform.
    if (format != rhi::RenderShaderFormat::SPIRV) {
        // No thread has started and all pipelines stay null. waitForPipelines and the destructor
        // still work, as joining an empty list does nothing.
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
    for (uint32_t i = 0; i < PostBlendCount; i++) {
        // A failure here does not stop the others: createPostBlendPipeline turns a null shader
        // into a null pipeline, which build reports.
        postBlendShaders[i] = createShader(device, PostBlendPasses[i].module, "PSMain");
    }

    // The builders read base, the layout and the shaders without a lock, so all of them must be
    // complete before the first thread starts and stay unchanged until the threads are joined.
    base.device = device;
    base.pipelineLayout = layout.get();
    base.vertexShader = vertexShader.get();
    base.pixelShader = pixelShader.get();
    base.switches.blend = true;
    base.switches.noDepthClip = true;
    base.switches.highColorFormat = library.usesHDR;
    base.multisampling = multisampling;
    // Starting a thread can throw. The destructor does not run for an object whose constructor
    // failed, and destroying a thread that is still joinable ends the program, so the started ones
    // are joined before the exception goes on.
    try {
        for (uint32_t i = 0; i < builderCount(threadCount); i++) {
            builders.emplace_back(&Ubershader::builderLoop, this);
        }
    } catch (...) {
        // The threads that did start take every job between them.
        joinBuilders();
        throw;
    }
}

Ubershader::~Ubershader() {
    joinBuilders();
}

void Ubershader::builderLoop() {
    // fetch_add returns the value before the addition, so no two threads get the same job. Each
    // thread leaves on its first number past the last job; with eight threads the counter ends at
    // 11 + 8 = 19.
    for (uint32_t job = nextJob.fetch_add(1); job < JobCount; job = nextJob.fetch_add(1)) {
        build(job);
    }
}

void Ubershader::build(uint32_t job) {
    if (job < VariantCount) {
        // A copy for this job, since the other threads read base at the same time. Each job also
        // stores its result in a pointer of its own, so the results need no lock either.
        RasterPipelineSetup setup = base;
        // The job number is the variant: job 5, binary 101, has depth test and coverage alpha but
        // no depth write. The bits must agree with ubershaderVariant, by which pipelineFor finds
        // the pipeline again.
        setup.switches.depthTest = (job & 1) != 0;
        setup.switches.depthWrite = (job & 2) != 0;
        setup.switches.coverageAlpha = (job & 4) != 0;
        pipelines[job] = createRasterPipeline(setup);
        if (pipelines[job] == nullptr) {
            std::fprintf(stderr, "The ubershader could not create its pipeline variant %u.\n", job);
        }
        return;
    }
    // Job 8 becomes index 0, the add pipeline, and job 10 index 2, the alternative subtract.
    const uint32_t index = job - VariantCount;
    std::unique_ptr<rhi::RenderPipeline>* const postBlends[PostBlendCount] = {
        &postBlendAddPipeline, &postBlendSubtractPipeline, &postBlendSubtractAltPipeline};
    *postBlends[index] = createPostBlendPipeline(index);
    if (*postBlends[index] == nullptr) {
        std::fputs("The ubershader could not create a post-blend pipeline.\n", stderr);
    }
}

// Shares the layout, vertex shader and vertex input with the raster variants, and takes its colour
// format and sample count from base as they do. Only the pixel shader and the blend operation
// depend on the index.
std::unique_ptr<rhi::RenderPipeline> Ubershader::createPostBlendPipeline(uint32_t index) const {
    if (postBlendShaders[index] == nullptr) {
        return nullptr;
    }
    rhi::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = postBlendShaders[index].get();
    desc.primitiveTopology = rhi::RenderPrimitiveTopology::TRIANGLE_LIST;
    setRasterVertexInput(desc);
    desc.cullMode = rhi::RenderCullMode::NONE;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = renderTargetColorFormat(base.switches.highColorFormat);
    desc.depthTargetFormat = renderTargetDepthFormat();
    desc.depthClipEnabled = true;
    desc.multisampling = base.multisampling;
    rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = rhi::RenderBlend::ONE;
    blend.dstBlend = rhi::RenderBlend::ONE;
    blend.blendOp = PostBlendPasses[index].operation;
    // Zero times the source plus one times the target leaves the target's alpha as it was, even
    // though the write mask includes alpha.
    blend.srcBlendAlpha = rhi::RenderBlend::ZERO;
    blend.dstBlendAlpha = rhi::RenderBlend::ONE;
    blend.blendOpAlpha = rhi::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = rhi::RenderColorWriteEnable::ALL;
    return base.device->createGraphicsPipeline(desc);
}

void Ubershader::waitForPipelines() {
    joinBuilders();
}

// The first call does the work and later ones return at once, so the destructor may follow
// waitForPipelines. The flag is a plain bool, so calls must not overlap.
void Ubershader::joinBuilders() {
    if (joined) {
        return;
    }
    for (std::thread& builder : builders) {
        builder.join();
    }
    builders.clear();
    // Only after the joins, because running jobs still read the shaders. base keeps raw pointers
    // to them, so no pipeline can be made from it after this.
    vertexShader.reset();
    pixelShader.reset();
    for (std::unique_ptr<rhi::RenderShader>& shader : postBlendShaders) {
        shader.reset();
    }
    joined = true;
}

// Null when the device could not make this variant.
const rhi::RenderPipeline* Ubershader::pipelineFor(bool depthTest, bool depthWrite, bool coverageAlpha) const {
    return pipelines[ubershaderVariant(depthTest, depthWrite, coverageAlpha)].get();
}

} // namespace RO64
