// The framebuffer renderer: draws the framebuffer pairs of a workload into their render
// targets. It owns the per-frame state the raster shaders read (frame parameters, the
// render-index list, the texture array, each target's parameters), binds the workload's vertex
// outputs, and records the commands that draw-command building made, switching the depth
// attachment between writable and read-only as the draws need.
//
// One frame: resetFramebuffers; recordDrawCalls per pair; syncTextureCache (any time before)
// and updateTextureReferences; uploadDrawBuffers; commitUploads; recordFramebufferPair per
// pair with the caller's own target work between; after the list ran, waitForUploaders; once
// per workload, advanceFrameCounter. One thread uses a renderer at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/hle/state/state_services.h"
#include "ro64/hle/targets/render_target_pair_map.h"
#include "ro64/render/draw_commands.h"
#include "ro64/shaders/descriptor_sets/framebuffer_renderer_descriptor_sets.h"
#include "ro64/shaders/multisampling_state.h"
#include "ro64/shaders/raster_descriptor_sets.h"
#include "ro64/shaders/shader_records.h"

namespace RO64 {

class FramebufferManager;
class FramebufferRendererPassSets;
class RenderWorker;
class ShaderCache;
class ShaderLibrary;
class TextureCache;
class Workload;
class WorkloadDrawDataPassSets;
struct CachedTexture;
struct CallTile;

class WorkloadFramebufferRenderer {
public:
    // What one pair is drawn with.
    struct DrawParams {
        RenderTargetPair* targetEntry = nullptr;
        const Workload* workload = nullptr;
        uint32_t fbPairIndex = 0;
        uint32_t fbWidth = 0;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        ShaderCache* shaderCache = nullptr;
        float4 resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
        float aspectRatioSource = 1.0f;
        float aspectRatioTarget = 1.0f;
        float extAspectPercentage = 1.0f;
        float horizontalMisalignment = 0.0f;
        bool ubershadersOnly = false;
        bool postBlendNoise = false;
        bool postBlendNoiseNegative = false;
        uint32_t maxDrawCount = 0xFFFFFFFFu;
    };

    WorkloadFramebufferRenderer(RenderWorker* worker, const ShaderLibrary* shaderLibrary);
    ~WorkloadFramebufferRenderer();
    WorkloadFramebufferRenderer(const WorkloadFramebufferRenderer&) = delete;
    WorkloadFramebufferRenderer& operator=(const WorkloadFramebufferRenderer&) = delete;

    // Drops the dummy textures, which follow the multisampling.
    void resetResources();

    void resetFramebuffers(bool viewUbershaders, float ditherNoiseStrength,
                           const rhi::RenderMultisampling& multisampling);
    void recordDrawCalls(const DrawParams& params);
    void syncTextureCache(TextureCache* textureCache);
    void updateTextureReferences(const CallTile* tiles, uint32_t count, GPUTile* gpuTiles,
                                 FramebufferManager* framebufferManager, TextureCache* textureCache,
                                 uint64_t frameNumber);
    void uploadDrawBuffers(const Workload& workload);
    void commitUploads(const std::vector<BufferUploader*>& uploaders, FramebufferRendererPassSets* rspSets,
                       WorkloadDrawDataPassSets* worldSets, Workload& workload);
    void recordFramebufferPair(uint32_t recordIndex);
    void waitForUploaders();
    void advanceFrameCounter() { frameParams.frameCount++; }

    uint32_t recordCount() const { return usedRecords; }
    const DrawCommandBuilder& frameCommands() const { return builder; }
    // Entries of the texture array, and how often an index's descriptor was written.
    uint32_t textureArraySize() const { return textureArray != nullptr ? textureArray->boundlessSize : 0; }
    uint64_t textureWrites() const { return textureDescriptorWrites; }
    const rhi::RenderTexture* dummyColorTexture() const { return dummyColor.get(); }

private:
    struct FramebufferRecord {
        std::unique_ptr<rhi::RenderBuffer> constants;
        // Set 3: the first samples the real depth target, the second the dummy depth.
        std::unique_ptr<FramebufferRendererDrawDescriptorSet> depthSets[2];
        RenderTargetPair* targetEntry = nullptr;
        BuiltFramebuffer built;
    };
    struct TextureWrite {
        const rhi::RenderTexture* texture = nullptr;
        uint32_t index = 0;
    };

    void updateTextureDescriptors(const Workload& workload);
    void bindRasterState(FramebufferRecord& record, bool depthReadOnly);
    void setDepthReadOnly(FramebufferRecord& record, bool readOnly);
    void recordDrawList(FramebufferRecord& record);
    void bindVertexBuffers(DrawCommandType type, bool fromVertexTest);
    const rhi::RenderBuffer* bufferOrDummy(const BufferPair& pair) const;

    RenderWorker* worker;
    const ShaderLibrary* shaderLibrary;

    // The texture cache's descriptors as last synchronised.
    std::vector<uint32_t> cacheVersions;
    std::vector<CachedTexture*> cacheTextures;
    std::vector<CachedTexture*> cacheReplacements;
    std::vector<uint32_t> freeIndices;
    uint32_t textureCount = 0;
    uint32_t cacheVersion = 0;
    bool replacementsEnabled = false;

    DrawCommandBuilder builder;
    std::vector<TextureWrite> pendingWrites;
    std::vector<rhi::RenderTextureBarrier> pendingBarriers;
    BufferUploader bufferUploader;
    BufferPair renderIndicesBuffers;
    BufferPair frameParamsBuffers;
    rhi::RenderVertexBufferView rspViews[3];
    rhi::RenderVertexBufferView rdpViews[3];
    rhi::RenderIndexBufferView faceIndexView;
    rhi::RenderIndexBufferView testIndexView;

    const rhi::RenderPipelineLayout* rasterLayout = nullptr;
    const rhi::RenderPipeline* postBlendAdd = nullptr;
    const rhi::RenderPipeline* postBlendSubtract = nullptr;
    const rhi::RenderPipeline* postBlendSubtractAlt = nullptr;

    RasterDescriptorSet drawDescriptorSet;
    std::unique_ptr<TextureArrayDescriptorSet> textureArray;
    std::unique_ptr<rhi::RenderTexture> dummyColor;
    std::unique_ptr<rhi::RenderTextureView> dummyColorView;
    std::unique_ptr<rhi::RenderTexture> dummyDepth;
    std::unique_ptr<rhi::RenderTextureView> dummyDepthView;
    bool dummyColorReady = false;
    bool dummyDepthReady = false;
    // Bound where a draw-data array is still empty.
    std::unique_ptr<rhi::RenderBuffer> emptyBuffer;
    std::vector<uint32_t> writtenVersions;
    uint32_t writtenCacheVersion = 0;
    bool writtenReplacementsEnabled = false;
    uint64_t textureDescriptorWrites = 0;
    std::unique_ptr<FramebufferRendererUploadDescriptorSet> vertexTestSet;
    FrameParams frameParams;
    std::vector<std::unique_ptr<FramebufferRecord>> records;
    uint32_t usedRecords = 0;
    std::vector<BufferUploader*> committedUploaders;

    // Recording state of the current list.
    DrawCommandType boundType = DrawCommandType::None;
    bool boundFromVertexTest = false;
    const rhi::RenderPipeline* boundPipeline = nullptr;
    rhi::RenderRect boundScissor;
    bool scissorBound = false;
    bool depthReadOnly = false;
};

// The pipelines of draws, from a shader cache.
class ShaderCachePipelines : public DrawPipelines {
public:
    explicit ShaderCachePipelines(ShaderCache* cache) : cache(cache) {}
    const rhi::RenderPipeline* specialized(const ShaderDescription& description) override;
    const rhi::RenderPipeline* ubershader(bool depthTest, bool depthWrite, bool coverageAlpha) override;

private:
    ShaderCache* cache;
};

} // namespace RO64
