// Rendering one frame of a workload on the "Workload Graphics" worker: the interpolation
// passes, the render targets of every framebuffer pair sized and filled from what the State
// recorded, the framebuffer operations, the draws through the framebuffer renderer, and the
// submission with its GPU time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/system/profiling_timer.h"
#include "ro64/hle/framebuffers/cached_palette_textures.h"
#include "ro64/hle/targets/render_target_key.h"
#include "ro64/hle/targets/render_target_pair_map.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/render/vertex_passes.h"
#include "ro64/render/workload_framebuffer_renderer.h"
#include "ro64/render/workload_thread.h"

namespace RO64 {

class BufferUploader;
class PipelineSharedState;
class RenderTarget;
class RenderWorker;
class ShaderCache;
class ShaderLibrary;
class TextureCache;
struct Framebuffer;

class WorkloadProcessor : public WorkloadFrameRenderer {
public:
    struct Setup {
        rhi::RenderDevice* device = nullptr;
        RenderWorker* worker = nullptr;  // "Workload Graphics"
        BufferUploader* drawDataUploaders[3] = {};
        PipelineSharedState* sharedState = nullptr;
        ShaderCache* shaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        WorkloadRing* workloads = nullptr;
        WorkloadThread* thread = nullptr;  // its worker lock and switches
        FrameInterpolationHooks* interpolation = nullptr;
    };

    // The render targets of one pair in this frame.
    struct PairTargets {
        bool drawn = false;
        Framebuffer* color = nullptr;
        Framebuffer* depth = nullptr;
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;  // the spare target when the pair has no depth image
        RenderTargetPairKey key{};
        uint32_t width = 0;  // native
        uint32_t height = 0;
        uint32_t targetWidth = 0;  // required of the targets
        uint32_t targetHeight = 0;
        float2 scale = {1.0f, 1.0f};
        uint32_t misalignment = 0;
        int32_t record = -1;  // the framebuffer renderer's record
    };

    explicit WorkloadProcessor(const Setup& setup);
    ~WorkloadProcessor() override;
    WorkloadProcessor(const WorkloadProcessor&) = delete;
    WorkloadProcessor& operator=(const WorkloadProcessor&) = delete;

    void processWorkload(const FrameRequest& request) override;
    void targetsDropped() override;
    void idleDispatch() override;
    // After an MSAA change, with the queues idle: every target this processor holds goes.
    void resetRenderTargets();

    // The targets of pair p of the workload, made or grown as needed; `drawn` is false when
    // the pair draws nothing.
    PairTargets setupPairTargets(Workload& workload, uint32_t p, const FrameRequest& request);

    WorkloadFramebufferRenderer& framebufferRenderer() { return *renderer; }
    // Frames rendered, and the workload thread's CPU time in this code (submission and the
    // waits for the GPU and the uploaders left out).
    uint64_t renderedFrames() const { return frames; }
    int64_t ownCpuNanoseconds() const { return ownCpu; }
    RenderTargetPairMap& pairMap() { return *renderTargetPairMap; }
    ProfilingTimer cpuTimer{120};
    ProfilingTimer gpuTimer{120};

private:
    void bringIntoTargets(Workload& workload, uint32_t p, PairTargets& targets, float2 resolutionScale,
                          bool& depthRowsFromRAM);
    void markWritten(const FramebufferPair& pair, const PairTargets& targets, float2 resolutionScale,
                     bool depthRowsFromRAM);

    Setup setupRecord;
    std::unique_ptr<WorkloadFramebufferRenderer> renderer;
    std::unique_ptr<RenderTargetPairMap> renderTargetPairMap;
    std::unique_ptr<FramebufferRendererPassSets> passSets;
    std::unique_ptr<WorkloadDrawDataPassSets> worldSets;
    std::unique_ptr<RenderTarget> spareTarget;
    std::unique_ptr<rhi::RenderQueryPool> queryPool;
    TexturePool texturePool;
    std::unique_ptr<CachedPaletteTextures> palettes;
    // The ubershader whose builders this thread has joined; a new one is joined before use.
    const void* joinedUbershader = nullptr;

    std::atomic<uint64_t> frames{0};
    std::atomic<int64_t> ownCpu{0};

    // Per-frame scratch, reused.
    std::vector<PairTargets> pairs;
    std::unordered_set<RenderTarget*> remembered;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> listed;
    std::vector<BufferUploader*> uploaders;
};

} // namespace RO64
