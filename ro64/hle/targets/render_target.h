// A render target: the GPU image that stands for one N64 colour or depth framebuffer at the
// renderer's internal resolution, with its resolved and downsampled copies and the
// descriptor sets through which other passes read it.
//
// A target starts empty and gets its textures at its first `setup`; later setups only grow
// it, and each growth drops every view, framebuffer and descriptor set, which the
// operations below make again when they need them. Every operation records into the
// worker's command list and never submits it; one thread uses a target at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"

namespace RO64 {

class RenderWorker;
class ShaderLibrary;
struct PooledTexture;

class RenderTarget {
public:
    static constexpr uint32_t ColorUsage = 1;
    static constexpr uint32_t DepthUsage = 2;

    // No textures yet; `usage` is ColorUsage or DepthUsage.
    RenderTarget(uint32_t addressForName, uint32_t usage, const rhi::RenderMultisampling& multisampling,
                 bool usesHDR);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    static rhi::RenderFormat colorBufferFormat(bool usesHDR);
    static rhi::RenderFormat depthBufferFormat();

    // Grows the target to cover width × height: false, changing nothing, when it already
    // does (or when either size would stay 0); otherwise every texture is made again at the
    // larger of the old and the requested size on each axis, and true.
    bool setup(RenderWorker* worker, uint32_t width, uint32_t height);
    // Makes the target a depth target of exactly width × height.
    void setupDepth(RenderWorker* worker, uint32_t width, uint32_t height);

    // Opaque black; depth 1.0.
    void clearColor(RenderWorker* worker);
    void clearDepth(RenderWorker* worker);
    // Draws the RAM image of a pooled texture (`width` × `rowCount` N64 pixels, starting at
    // row `firstRow` of the framebuffer) into the target at its resolution scale, keeping
    // square pixels at the smaller of the two scales and centring along the other axis.
    void copyFromRAM(RenderWorker* worker, const PooledTexture& pooled, uint32_t width, uint32_t rowCount,
                     uint32_t firstRow, const ShaderLibrary& library);
    // Converts a depth source into this colour target, or a colour source into this depth
    // target, over a rectangle in internal pixels. Two targets of the same kind record
    // nothing.
    void copyFromTarget(RenderWorker* worker, RenderTarget& source, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height, const ShaderLibrary& library);
    // Resolves or copies the source's main image into this target over the area both
    // cover, and takes over the source's scale fields.
    void resolveFromTarget(RenderWorker* worker, RenderTarget& source, const ShaderLibrary& library);
    // Brings the resolved texture up to date after writes.
    void resolve(RenderWorker* worker, const ShaderLibrary& library);
    // Resolves, then writes the downsampled texture at `downsampleMultiplier`.
    void downsample(RenderWorker* worker, const ShaderLibrary& library);
    // Draws the texture of `set` (a `TextureCopyDescriptorSet`, `sourceWidth` ×
    // `sourceHeight` texels with `sourceSamples` samples) into the rectangle of the resolved
    // texture when there is one, else of the main texture; the source region is the same
    // rectangle.
    void drawTextureCopy(RenderWorker* worker, rhi::RenderDescriptorSet* set, uint32_t sourceWidth,
                         uint32_t sourceHeight, uint32_t sourceSamples, uint32_t x, uint32_t y, uint32_t width,
                         uint32_t height, const ShaderLibrary& library);

    void markResolveNeeded() { resolveNeeded = true; }
    // The single-sample image that readers sample: the resolved texture when there is one.
    rhi::RenderTexture* readTexture() const;
    rhi::RenderTextureView* readTextureView() const;
    bool isEmpty() const { return texture == nullptr; }
    uint32_t sampleCount() const { return multisampling.sampleCount; }

    // The set that tile copies sample this target through, bound to its read texture; made
    // on first use and again after each rebuild.
    TextureCopyDescriptorSet* ensureTileCopyDescriptorSet(rhi::RenderDevice* device);
    // The set that readbacks read this target through, bound to its read texture (for a
    // multisampled depth target the main texture, whose samples the readback reads).
    FramebufferReadbackTargetDescriptorSet* ensureReadbackDescriptorSet(rhi::RenderDevice* device);

    std::unique_ptr<rhi::RenderTexture> texture;
    std::unique_ptr<rhi::RenderTexture> resolvedTexture;
    std::unique_ptr<rhi::RenderTextureView> textureView;
    std::unique_ptr<rhi::RenderTextureView> resolvedTextureView;
    std::unique_ptr<rhi::RenderTexture> downsampledTexture;
    uint32_t downsampledTextureMultiplier = 0;
    std::unique_ptr<rhi::RenderTexture> dummyTexture;
    std::unique_ptr<rhi::RenderFramebuffer> textureFramebuffer;
    std::unique_ptr<rhi::RenderFramebuffer> resolvedFramebuffer;
    rhi::RenderMultisampling multisampling;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    // Declared after the objects they bind, so that they are released first.
    std::unique_ptr<TextureCopyDescriptorSet> targetCopyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> tileCopyDescriptorSet;
    std::unique_ptr<TextureCopyDescriptorSet> resolveDescriptorSet;
    std::unique_ptr<TextureDrawDescriptorSet> downsampleDescriptorSet;
    std::unique_ptr<FramebufferReadbackTargetDescriptorSet> readbackDescriptorSet;
    uint32_t addressForName = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t textureRevision = 0;
    uint32_t usage = ColorUsage;
    // Internal pixels per N64 pixel, set by the frame pipeline.
    float2 resolutionScale = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
    uint32_t scaledMisalignmentX = 0;
    uint32_t scaledMisalignmentComplementX = 0;
    bool resolveNeeded = false;
    bool usesHDR = false;

private:
    void setupColor(RenderWorker* worker, uint32_t width, uint32_t height);
    // Drops every texture, view, framebuffer and set and takes the new size.
    void releaseTextures(uint32_t newWidth, uint32_t newHeight, rhi::RenderFormat newFormat);
    std::unique_ptr<rhi::RenderTexture> createNamedTexture(rhi::RenderDevice* device,
                                                           const rhi::RenderTextureDesc& desc, const char* name,
                                                           bool withAddress);
    void ensureColorFramebuffer(rhi::RenderDevice* device);
    void ensureDummyTexture(rhi::RenderDevice* device);
    void ensureDepthFramebuffer(rhi::RenderDevice* device);
    void ensureResolvedFramebuffer(rhi::RenderDevice* device);
    // A `TextureCopyDescriptorSet` bound to `bound` in the shader-read layout.
    static void ensureCopySet(std::unique_ptr<TextureCopyDescriptorSet>& set, rhi::RenderDevice* device,
                              rhi::RenderTexture* bound, rhi::RenderTextureView* view);
};

} // namespace RO64
