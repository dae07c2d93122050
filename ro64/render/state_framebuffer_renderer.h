// The display-list State's own framebuffer renderer, for its render-to-RAM path: the frame
// pipeline's framebuffer renderer behind the State's interface, on the State's worker. It draws
// each pair into the targets of the State's pair entry, runs the vertex passes with the State's
// descriptor sets, and maps the State's pair numbers to the records of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ro64/hle/state/state_services.h"
#include "ro64/render/workload_framebuffer_renderer.h"

namespace RO64 {

class FramebufferRendererPassSets;

class StateFramebufferRenderer final : public FramebufferRenderer {
public:
    StateFramebufferRenderer(RenderWorker* worker, const ShaderLibrary* shaderLibrary);

    void resetResources() override;
    void resetFramebuffers(RenderWorker* worker, bool ubershadersOnly, float resolutionScale,
                           const rhi::RenderMultisampling& multisampling) override;
    void recordDrawCalls(const DrawCallRecording& request) override;
    void syncTextureCache(FrameTextureCache* textureCache) override;
    void updateTextureReferences(std::span<const CallTile> callTiles, std::span<GPUTile> references,
                                 FramebufferManager& framebufferManager, FrameTextureCache* textureCache,
                                 uint64_t frame) override;
    void uploadDrawBuffers() override;
    void commitUploads(std::span<BufferUploader* const> uploaders) override;
    void recordFramebufferPair(RenderWorker* worker, uint32_t pairNumber) override;
    void waitForUploaders() override;
    void advanceFrameCounter() override;
    void prepareDrawBufferRanges(FramebufferRendererDescriptorSets* descriptorSets, RenderWorker* worker,
                                 Workload& workload, float resolutionScale) override;

    const WorkloadFramebufferRenderer& frameRenderer() const { return renderer; }

private:
    static constexpr uint32_t NoRecord = UINT32_MAX;

    WorkloadFramebufferRenderer renderer;
    Workload* workload = nullptr;
    FramebufferRendererPassSets* passSets = nullptr;
    bool ubershadersOnly = false;
    // The record of each pair of the run, by pair number.
    std::vector<uint32_t> pairRecords;
    std::vector<BufferUploader*> uploaderList;
};

} // namespace RO64
