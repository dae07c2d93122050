#pragma once

// The ubershader: raster pipelines that read each draw's description from its record, so they
// can draw any call from the first frame. Eight variants differ only in depth test, depth write
// and coverage alpha. With the three post-blend noise pipelines they are built on up to eight
// threads of their own, in parallel with the rest of the renderer's set-up: each thread takes the
// next pipeline not yet taken, the variants first, and none waits for another, so that the first
// frame, which waits for all of them, waits as little as the cores allow. The ubershader also
// owns the raster layout that every specialized shader shares.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/shaders/multisampling_state.h"
#include "ro64/shaders/raster_pipeline.h"

namespace RO64 {

class ShaderLibrary;

class Ubershader {
public:
    static constexpr uint32_t VariantCount = 8;
    static constexpr uint32_t PostBlendCount = 3;
    static constexpr uint32_t MaxBuilderThreads = 8;

    // The number of builder threads: min(threadCount, 8), at least one.
    static uint32_t builderCount(uint32_t threadCount);

    // Starts building for a device; a format without embedded raster shaders (anything but SPIR-V
    // here) makes nothing. threadCount below 1 counts as 1. A pipeline the device cannot make
    // stays null, with a line on standard error.
    Ubershader(rhi::RenderDevice* device, rhi::RenderShaderFormat format, const MultisamplingState& multisampling,
               const ShaderLibrary& library, uint32_t threadCount);
    // Joins the builders, then releases the pipelines and the layout.
    ~Ubershader();

    Ubershader(const Ubershader&) = delete;
    Ubershader& operator=(const Ubershader&) = delete;

    // Joins the builder threads once; every pipeline is complete afterwards.
    void waitForPipelines();

    // The pipelines: call waitForPipelines first. The layout exists once the constructor returned.
    const rhi::RenderPipeline* pipelineFor(bool depthTest, bool depthWrite, bool coverageAlpha) const;
    const rhi::RenderPipelineLayout* pipelineLayout() const { return layout.get(); }
    const rhi::RenderPipeline* postBlendAdd() const { return postBlendAddPipeline.get(); }
    const rhi::RenderPipeline* postBlendSubtract() const { return postBlendSubtractPipeline.get(); }
    const rhi::RenderPipeline* postBlendSubtractAlt() const { return postBlendSubtractAltPipeline.get(); }

private:
    // Jobs 0 to 7 are the variants, 8 to 10 the post-blend pipelines.
    static constexpr uint32_t JobCount = VariantCount + PostBlendCount;

    void builderLoop();
    void build(uint32_t job);
    std::unique_ptr<rhi::RenderPipeline> createPostBlendPipeline(uint32_t index) const;
    void joinBuilders();

    std::unique_ptr<rhi::RenderPipelineLayout> layout;
    std::array<std::unique_ptr<rhi::RenderPipeline>, VariantCount> pipelines;
    std::unique_ptr<rhi::RenderPipeline> postBlendAddPipeline;
    std::unique_ptr<rhi::RenderPipeline> postBlendSubtractPipeline;
    std::unique_ptr<rhi::RenderPipeline> postBlendSubtractAltPipeline;

    // What the builders read; the shaders are released once they are joined.
    RasterPipelineSetup base;
    std::unique_ptr<rhi::RenderShader> vertexShader;
    std::unique_ptr<rhi::RenderShader> pixelShader;
    std::array<std::unique_ptr<rhi::RenderShader>, PostBlendCount> postBlendShaders;
    std::atomic<uint32_t> nextJob{0};
    std::vector<std::thread> builders;
    bool joined = false;
};

} // namespace RO64
