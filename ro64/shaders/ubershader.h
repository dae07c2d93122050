#pragma once

// The ubershader: raster pipelines that read each draw's description from its record, so they
// can draw any call from the first frame. Eight variants differ only in depth test, depth write
// and coverage alpha; they are built on up to eight threads of their own, in parallel with the
// rest of the renderer's set-up, variant 0 first. The ubershader also owns the raster layout that
// every specialized shader shares, and the three post-blend noise pipelines.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
    static constexpr uint32_t MaxBuilderThreads = 8;

    // The variants each builder thread makes, in order: variant i goes to list i mod the number
    // of threads, min(threadCount, 8) lists (at least one).
    static std::vector<std::vector<uint32_t>> builderJobs(uint32_t threadCount);

    // Starts building for a device; a format without embedded raster shaders (anything but SPIR-V
    // here) makes nothing. threadCount below 1 counts as 1. A pipeline the device cannot make
    // stays null, with a line on standard error.
    Ubershader(rhi::RenderDevice* device, rhi::RenderShaderFormat format, const MultisamplingState& multisampling,
               const ShaderLibrary& library, uint32_t threadCount);
    // Joins the builders, then releases the pipelines and the layout.
    ~Ubershader();

    Ubershader(const Ubershader&) = delete;
    Ubershader& operator=(const Ubershader&) = delete;

    // Joins the builder threads once; the variants are complete afterwards.
    void waitForPipelines();

    // Call waitForPipelines first.
    const rhi::RenderPipeline* pipelineFor(bool depthTest, bool depthWrite, bool coverageAlpha) const;
    const rhi::RenderPipelineLayout* pipelineLayout() const { return layout.get(); }
    const rhi::RenderPipeline* postBlendAdd() const { return postBlendAddPipeline.get(); }
    const rhi::RenderPipeline* postBlendSubtract() const { return postBlendSubtractPipeline.get(); }
    const rhi::RenderPipeline* postBlendSubtractAlt() const { return postBlendSubtractAltPipeline.get(); }

private:
    void pipelineThreadLoop(uint32_t index);
    void createPostBlendPipelines(rhi::RenderDevice* device, const MultisamplingState& multisampling,
                                  bool usesHDR);
    void joinBuilders();

    std::unique_ptr<rhi::RenderPipelineLayout> layout;
    std::array<std::unique_ptr<rhi::RenderPipeline>, VariantCount> pipelines;
    std::unique_ptr<rhi::RenderPipeline> postBlendAddPipeline;
    std::unique_ptr<rhi::RenderPipeline> postBlendSubtractPipeline;
    std::unique_ptr<rhi::RenderPipeline> postBlendSubtractAltPipeline;

    std::mutex firstVariantMutex;
    std::condition_variable firstVariantCondition;
    bool firstVariantDone = false;
    bool joined = false;

    std::vector<std::vector<RasterPipelineSetup>> jobs;
    std::vector<std::thread> builders;
    std::unique_ptr<rhi::RenderShader> vertexShader;
    std::unique_ptr<rhi::RenderShader> pixelShader;
};

} // namespace RO64
