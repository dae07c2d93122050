// What the display-list state needs of the renderer parts that sit above it: the frame
// pipeline makes the framebuffer renderer that renders to RAM, and the tools draw the Game
// editor. The State sees them only through these interfaces.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "ro64/common/config/user_configuration.h"

namespace rhi {
struct RenderDevice;
struct RenderMultisampling;
}

namespace RO64 {

class BufferUploader;
class FramebufferManager;
class FramebufferPair;
class FrameTextureCache;
class RenderWorker;
class ShaderCache;
class ShaderLibrary;
class State;
class Workload;
struct CallTile;
struct GPUTile;
struct PresetScene;
struct RenderTargetPair;

// The framebuffer renderer's descriptor sets, made once per set-up.
class FramebufferRendererDescriptorSets {
public:
    virtual ~FramebufferRendererDescriptorSets() = default;
};

// One pair's draw calls, to be recorded into the worker's open command list.
struct DrawCallRecording {
    const PresetScene* scene = nullptr;
    // The State's entry for the pair's colour and depth targets, which the pair is drawn into.
    RenderTargetPair* targets = nullptr;
    RenderWorker* worker = nullptr;
    const FramebufferPair* pair = nullptr;
    const Workload* workload = nullptr;
    uint32_t pairIndex = 0;
    uint32_t width = 0;  // of the colour target, in N64 pixels
    uint32_t height = 0;
    ShaderCache* shaderCache = nullptr;
    float resolutionScale = 1.0f;
    uint64_t frame = 0;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
    int32_t highlightedCall = -1;  // -1: none
};

// Renders a workload's framebuffer pairs on the State's own worker for the render-to-RAM path.
// The State calls it on the display-list thread only, while its worker's list is open between
// resetFramebuffers and the end of a run.
class FramebufferRenderer {
public:
    virtual ~FramebufferRenderer() = default;
    // Drops every GPU resource that depends on the multisampling.
    virtual void resetResources() = 0;
    // Starts a run of pairs.
    virtual void resetFramebuffers(RenderWorker* worker, bool ubershadersOnly, float resolutionScale,
                                   const rhi::RenderMultisampling& multisampling) = 0;
    virtual void recordDrawCalls(const DrawCallRecording& request) = 0;
    // Takes the texture cache's table over, rebinding the textures whose version changed.
    virtual void syncTextureCache(FrameTextureCache* textureCache) = 0;
    // Fills the texture references of `callTiles` into `references` (one each).
    virtual void updateTextureReferences(std::span<const CallTile> callTiles, std::span<GPUTile> references,
                                         FramebufferManager& framebufferManager, FrameTextureCache* textureCache,
                                         uint64_t frame) = 0;
    virtual void uploadDrawBuffers() = 0;
    // Records the copies of the uploaders, their barriers around them.
    virtual void commitUploads(std::span<BufferUploader* const> uploaders) = 0;
    virtual void recordFramebufferPair(RenderWorker* worker, uint32_t pairNumber) = 0;
    // Returns once the uploads of the run were written.
    virtual void waitForUploaders() = 0;
    virtual void advanceFrameCounter() = 0;
    // Lays out the draw data of the workload for the runs of this frame.
    virtual void prepareDrawBufferRanges(FramebufferRendererDescriptorSets* descriptorSets, RenderWorker* worker,
                                         Workload& workload, float resolutionScale) = 0;
};

// The application, as the State's set-up reaches it.
class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;
    virtual std::unique_ptr<FramebufferRendererDescriptorSets> createFramebufferRendererDescriptorSets(
        rhi::RenderDevice* device) = 0;
    virtual std::unique_ptr<FramebufferRenderer> createFramebufferRenderer(
        RenderWorker* worker, UserConfiguration::GraphicsAPI graphicsAPI, const ShaderLibrary* shaderLibrary) = 0;
};

// The Game editor window, drawn from the State at the full sync and at screen updates while
// the game is paused, in developer mode.
class StateInspector {
public:
    virtual ~StateInspector() = default;
    virtual void inspect(State& state) = 0;
};

} // namespace RO64
