/*
 * Owns one colour or depth image on the GPU and records the commands that clear, fill, convert,
 * resolve and shrink it. setup makes the main textures, while the framebuffers, descriptor sets,
 * dummy and downsampled textures are made on first use and kept until releaseTextures drops them
 * before a larger image is made. Clears and copies into the main texture set resolveNeeded,
 * resolve then carries the result to the single-sample texture, and readTexture names the image
 * that later readers bind. Commands go into the worker's command list in call order, so a resolve
 * has to be recorded before whatever samples its result.
 */
#include "ro64/hle/targets/render_target.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ro64/common/gpu/render_target_formats.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/targets/attachment_framebuffer.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/shaders/pass_constants.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

namespace {

namespace RenderBarrierStage = rhi::RenderBarrierStage;
using rhi::RenderTextureLayout;

// A 2D view of every mip and layer.
rhi::RenderTextureViewDesc viewOf(rhi::RenderFormat format) {
    rhi::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = rhi::RenderTextureViewDimension::TEXTURE_2D;
    return desc;
}

void textureBarriers(rhi::RenderCommandList* list, rhi::RenderBarrierStages stages,
                     std::initializer_list<rhi::RenderTextureBarrier> barriers) {
    // Absent textures (no dummy yet, a pooled texture without its second image) are left out.
    rhi::RenderTextureBarrier kept[4];
    uint32_t count = 0;
    for (const rhi::RenderTextureBarrier& barrier : barriers) {
        // The array takes four barriers, and the longest list passed, the one in copyFromRAM, has
        // exactly four. A call with more entries needs a larger array, because anything past the
        // fourth is left out.
        if (barrier.texture != nullptr && count < 4) {
            kept[count++] = barrier;
        }
    }
    list->barriers(stages, nullptr, 0, kept, count);
}

void setViewportAndScissor(rhi::RenderCommandList* list, const rhi::RenderViewport& viewport,
                           const rhi::RenderRect& scissor) {
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
}

// The rectangle holds edges, not a size: x 8 with width 16 gives left 8 and right 24.
rhi::RenderRect rectOf(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return {int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
}

} // namespace

// Stores the settings only. The textures wait for setup, which has the worker's device and the
// size.
RenderTarget::RenderTarget(uint32_t addressForName, uint32_t usage, const rhi::RenderMultisampling& multisampling,
                           bool usesHDR)
    : multisampling(multisampling), addressForName(addressForName), usage(usage), usesHDR(usesHDR) {}

// The members are declared so that the sets go first, then the framebuffers, the dummy and
// downsampled textures, the views and the textures.
RenderTarget::~RenderTarget() = default;

rhi::RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) { return renderTargetColorFormat(usesHDR); }

// copyFromRAM and copyFromTarget compare a target's format with this one to tell depth from
// colour, so it has to differ from both colour formats.
rhi::RenderFormat RenderTarget::depthBufferFormat() { return renderTargetDepthFormat(); }

// Grows the target and does not shrink it: each axis takes the larger of the old and the requested
// size, so a 320x240 target asked for 256x480 becomes 320x480. True means that the old textures
// and their contents are gone, even if the device then failed to make new ones; false means that
// nothing was touched.
bool RenderTarget::setup(RenderWorker* worker, uint32_t requestedWidth, uint32_t requestedHeight) {
    // A target whose textures could not be made is tried again.
    if (texture != nullptr && requestedWidth <= width && requestedHeight <= height) {
        return false;
    }
    // The size is stored even when creation fails, so a retry with a smaller request still uses
    // the larger one.
    const uint32_t newWidth = std::max(width, requestedWidth);
    const uint32_t newHeight = std::max(height, requestedHeight);
    if (newWidth == 0 || newHeight == 0) {
        return false;
    }
    // Every usage other than DepthUsage makes a colour target.
    if (usage == DepthUsage) {
        setupDepth(worker, newWidth, newHeight);
    } else {
        setupColor(worker, newWidth, newHeight);
    }
    return true;
}

// Drops whatever refers to a texture before the texture itself: sets, framebuffers, then views and
// images. The new size and format are stored here because the creation code that follows reads
// them from the members.
void RenderTarget::releaseTextures(uint32_t newWidth, uint32_t newHeight, rhi::RenderFormat newFormat) {
    // The copy and readback sets are written once, when they are made. One that survived this
    // point would go on naming a destroyed texture.
    readbackDescriptorSet.reset();
    downsampleDescriptorSet.reset();
    resolveDescriptorSet.reset();
    tileCopyDescriptorSet.reset();
    targetCopyDescriptorSet.reset();
    resolvedFramebuffer.reset();
    textureFramebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    resolvedTextureView.reset();
    textureView.reset();
    resolvedTexture.reset();
    texture.reset();
    width = newWidth;
    height = newHeight;
    downsampledTextureMultiplier = 0;
    format = newFormat;
}

// Returns null when the device fails, which the callers test. The address is appended in decimal,
// so 4096 gives "Render Target Color #4096".
std::unique_ptr<rhi::RenderTexture> RenderTarget::createNamedTexture(rhi::RenderDevice* device,
                                                                     const rhi::RenderTextureDesc& desc,
                                                                     const char* name, bool withAddress) {
    std::unique_ptr<rhi::RenderTexture> created = device->createTexture(desc);
    if (created != nullptr) {
        created->setName(withAddress ? name + std::to_string(addressForName) : std::string(name));
    }
    return created;
}

// Makes the texture that is drawn into and, with more than one sample, a single-sample twin for
// readers. If the first creation fails, texture stays null and the next setup call tries again.
void RenderTarget::setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    rhi::RenderDevice* device = worker->device;
    releaseTextures(newWidth, newHeight, colorBufferFormat(usesHDR));

    rhi::RenderClearValue clearValue;
    clearValue.format = format;
    // Opaque black, the same value clearColor writes. Graphics APIs that take a clear value at
    // creation clear fastest when the two agree.
    clearValue.color[3] = 1.0f;
    rhi::RenderTextureDesc desc =
        rhi::RenderTextureDesc::Texture2D(width, height, 1, format, rhi::RenderTextureFlag::RENDER_TARGET);
    desc.multisampling = multisampling;
    desc.optimizedClearValue = &clearValue;
    desc.committed = true;
    texture = createNamedTexture(device, desc, "Render Target Color #", true);
    if (texture == nullptr) {
        return;
    }
    textureView = texture->createTextureView(viewOf(format));
    // Counts successful creations only, since a failure has already returned above.
    textureRevision++;

    if (multisampling.sampleCount > 1) {
        // The description is reused with only the multisampling put back to its default, so the
        // twin agrees in size, format and clear value.
        desc.multisampling = rhi::RenderMultisampling();
        resolvedTexture = createNamedTexture(device, desc, "Render Target Color Resolved #", true);
        if (resolvedTexture != nullptr) {
            resolvedTextureView = resolvedTexture->createTextureView(viewOf(format));
        }
    }
}

// Depth gets no single-sample twin. For such a target resolve returns at once and readTexture
// gives the depth texture itself, multisampled or not.
void RenderTarget::setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures(newWidth, newHeight, depthBufferFormat());

    rhi::RenderClearValue clearValue;
    clearValue.format = format;
    // Has to stay equal to the depth that clearDepth writes, for the same reason as the colour
    // value.
    clearValue.depth = 1.0f;
    clearValue.stencil = 0;
    rhi::RenderTextureDesc desc =
        rhi::RenderTextureDesc::Texture2D(width, height, 1, format, rhi::RenderTextureFlag::DEPTH_TARGET);
    desc.multisampling = multisampling;
    desc.optimizedClearValue = &clearValue;
    desc.committed = true;
    texture = createNamedTexture(worker->device, desc, "Render Target Depth #", true);
    if (texture == nullptr) {
        return;
    }
    textureView = texture->createTextureView(viewOf(format));
    textureRevision++;
}

// The colour and the depth variant share textureFramebuffer, and whichever is made first stays
// until releaseTextures. Callers therefore have to pick the variant that fits the target's format.
void RenderTarget::ensureColorFramebuffer(rhi::RenderDevice* device) {
    if (textureFramebuffer != nullptr || texture == nullptr) {
        return;
    }
    textureFramebuffer = createAttachmentFramebuffer(device, texture.get());
}

// Supplies the colour attachment of the depth framebuffer. It copies the size and multisampling of
// the depth texture because the attachments of one framebuffer have to agree in sample count.
void RenderTarget::ensureDummyTexture(rhi::RenderDevice* device) {
    if (dummyTexture != nullptr) {
        return;
    }
    rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(width, height, 1, colorBufferFormat(usesHDR),
                                                                    rhi::RenderTextureFlag::RENDER_TARGET);
    desc.multisampling = multisampling;
    desc.committed = true;
    dummyTexture = createNamedTexture(device, desc, "Render Target Dummy", false);
}

// Without the dummy no framebuffer is made, and clears and copies into this target are skipped
// until a later call succeeds in creating both.
void RenderTarget::ensureDepthFramebuffer(rhi::RenderDevice* device) {
    ensureDummyTexture(device);
    if (textureFramebuffer != nullptr || texture == nullptr || dummyTexture == nullptr) {
        return;
    }
    textureFramebuffer = createAttachmentFramebuffer(device, dummyTexture.get(), texture.get());
}

void RenderTarget::ensureResolvedFramebuffer(rhi::RenderDevice* device) {
    if (resolvedFramebuffer != nullptr || resolvedTexture == nullptr) {
        return;
    }
    resolvedFramebuffer = createAttachmentFramebuffer(device, resolvedTexture.get());
}

// Writes the binding only when the set is new; later calls ignore `bound` and `view`. This holds
// as long as each set is requested with the same texture every time, and releaseTextures drops the
// sets together with the textures. The wrapper exists afterwards, but its get() can be null, so
// callers check that before drawing.
void RenderTarget::ensureCopySet(std::unique_ptr<TextureCopyDescriptorSet>& set, rhi::RenderDevice* device,
                                 rhi::RenderTexture* bound, rhi::RenderTextureView* view) {
    if (set != nullptr) {
        return;
    }
    set = std::make_unique<TextureCopyDescriptorSet>(device);
    if (set->get() != nullptr) {
        set->get()->setTexture(set->textureIndex, bound, RenderTextureLayout::SHADER_READ, view);
    }
}

void RenderTarget::clearColor(RenderWorker* worker) {
    ensureColorFramebuffer(worker->device);
    if (textureFramebuffer == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    textureBarriers(list, RenderBarrierStage::GRAPHICS, {{texture.get(), RenderTextureLayout::COLOR_WRITE}});
    list->setFramebuffer(textureFramebuffer.get());
    list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    // The single-sample texture still shows the old contents until resolve runs.
    resolveNeeded = true;
}

void RenderTarget::clearDepth(RenderWorker* worker) {
    ensureDepthFramebuffer(worker->device);
    if (textureFramebuffer == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    // The dummy is an attachment of the bound framebuffer, so it needs its writable layout too,
    // although only depth is cleared.
    textureBarriers(list, RenderBarrierStage::GRAPHICS,
                    {{texture.get(), RenderTextureLayout::DEPTH_WRITE},
                     {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}});
    list->setFramebuffer(textureFramebuffer.get());
    list->clearDepth(true, false, 1.0f, 0);
    resolveNeeded = true;
}

// Draws a pooled image of imageWidth by rowCount pixels over the target, starting at firstRow.
// These three are unscaled, and resolutionScale turns them into target pixels. The target's format
// selects the colour or the depth pipeline, and nothing is recorded when the framebuffer or the
// pooled set is absent.
void RenderTarget::copyFromRAM(RenderWorker* worker, const PooledTexture& pooled, uint32_t imageWidth,
                               uint32_t rowCount, uint32_t firstRow, const ShaderLibrary& library) {
    const bool depth = format == depthBufferFormat();
    if (depth) {
        ensureDepthFramebuffer(worker->device);
    } else {
        ensureColorFramebuffer(worker->device);
    }
    if (textureFramebuffer == nullptr || pooled.sampledSet == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    textureBarriers(list, RenderBarrierStage::GRAPHICS,
                    {{texture.get(), depth ? RenderTextureLayout::DEPTH_WRITE : RenderTextureLayout::COLOR_WRITE},
                     {pooled.texture.get(), RenderTextureLayout::SHADER_READ},
                     {pooled.changedTexture.get(), RenderTextureLayout::SHADER_READ},
                     {depth ? dummyTexture.get() : nullptr, RenderTextureLayout::COLOR_WRITE}});
    list->setFramebuffer(textureFramebuffer.get());

    // Square pixels at the smaller scale, centred along the axis of the larger one.
    const float sx = resolutionScale.x;
    const float sy = resolutionScale.y;
    const float w = float(imageWidth);
    const float rows = float(rowCount);
    rhi::RenderViewport viewport;
    // With scales 4 and 2, a 320-pixel image of 10 rows from row 20 is 640 wide and 20 high. The
    // full width would be 1280, so x becomes (1280 - 640) / 2 = 320, and y is 2 * 20 = 40.
    if (sx > sy) {
        viewport.x = (sx * w - sy * w) / 2.0f;
        viewport.y = sy * float(firstRow);
        viewport.width = sy * w;
        viewport.height = sy * rows;
    } else {
        // With scales 2 and 4 the same image is again 640 by 20. Its rows have 40 pixels of height
        // to fill, so y is 80 + (40 - 20) / 2 = 90. Equal scales also come here, where the
        // centring term is 0.
        viewport.x = 0.0f;
        viewport.y = sy * float(firstRow) + (sy * rows - sx * rows) / 2.0f;
        viewport.width = sx * w;
        viewport.height = sx * rows;
    }
    // Rounds outwards so that partly covered pixels are kept: a left edge of 10.5 and a right edge
    // of 31.5 give 10 to 32.
    const rhi::RenderRect scissor = {int32_t(std::floor(viewport.x)), int32_t(std::floor(viewport.y)),
                                     int32_t(std::ceil(viewport.x + viewport.width)),
                                     int32_t(std::ceil(viewport.y + viewport.height))};
    setViewportAndScissor(list, viewport, scissor);

    list->setPipeline(depth ? library.fbChangesDrawDepth.get() : library.fbChangesDrawColor.get());
    list->setGraphicsPipelineLayout(depth ? library.fbChangesDrawDepthLayout.get()
                                          : library.fbChangesDrawColorLayout.get());
    // The shader receives the unscaled image size; the scaling is done by the viewport alone.
    const FbChangesDrawCommonCB constants = {{imageWidth, rowCount}};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->setGraphicsDescriptorSet(pooled.sampledSet->get(), 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    // One triangle without a vertex buffer, so the vertex shader has to derive its corners from
    // the vertex index. The viewport and scissor limit what it covers.
    list->drawInstanced(3, 1, 0, 0);
    resolveNeeded = true;
}

// Converts colour to depth or depth to colour inside the given rectangle, which is in pixels of
// this target. The source keeps its contents, though its texture is left in the shader-read layout
// and it may gain a descriptor set.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget& source, uint32_t x, uint32_t y,
                                  uint32_t copyWidth, uint32_t copyHeight, const ShaderLibrary& library) {
    const bool depthDestination = format == depthBufferFormat();
    const bool depthSource = source.format == depthBufferFormat();
    // Only conversions between a colour and a depth target have a pipeline.
    if (depthDestination == depthSource || isEmpty() || source.isEmpty()) {
        return;
    }
    rhi::RenderDevice* device = worker->device;
    // Shaders read multisampled textures through a different texture type, so the source's sample
    // count selects the pipeline together with its matching layout.
    const bool multisampledSource = source.sampleCount() > 1;
    const rhi::RenderPipeline* pipeline;
    const rhi::RenderPipelineLayout* layout;
    if (depthDestination) {
        ensureDepthFramebuffer(device);
        pipeline = multisampledSource ? library.renderTargetCopyDepthMS.get() : library.renderTargetCopyDepth.get();
        layout = multisampledSource ? library.renderTargetCopyDepthMSLayout.get()
                                    : library.renderTargetCopyDepthLayout.get();
    } else {
        ensureColorFramebuffer(device);
        pipeline = multisampledSource ? library.renderTargetCopyMS.get() : library.renderTargetCopy.get();
        layout = multisampledSource ? library.renderTargetCopyMSLayout.get() : library.renderTargetCopyLayout.get();
    }
    // The set is stored in the source because it names the source's texture and has to go when
    // that does. It binds the main texture, not the resolved one, so the source needs no resolve
    // beforehand.
    ensureCopySet(source.targetCopyDescriptorSet, device, source.texture.get(), source.textureView.get());
    if (textureFramebuffer == nullptr || source.targetCopyDescriptorSet->get() == nullptr) {
        return;
    }

    rhi::RenderCommandList* list = worker->commandList.get();
    // The source moves to the shader-read layout in the same batch that makes this target's
    // attachments writable.
    textureBarriers(
        list, RenderBarrierStage::GRAPHICS,
        {{texture.get(), depthDestination ? RenderTextureLayout::DEPTH_WRITE : RenderTextureLayout::COLOR_WRITE},
         {source.texture.get(), RenderTextureLayout::SHADER_READ},
         {depthDestination ? dummyTexture.get() : nullptr, RenderTextureLayout::COLOR_WRITE}});
    list->setFramebuffer(textureFramebuffer.get());
    setViewportAndScissor(list, {float(x), float(y), float(copyWidth), float(copyHeight), 0.0f, 1.0f},
                          rectOf(x, y, copyWidth, copyHeight));
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(layout);
    list->setGraphicsDescriptorSet(source.targetCopyDescriptorSet->get(), 0);
    // The flag describes the destination: it is this target's usesHDR, not the source's.
    const RenderTargetCopyCB constants = {usesHDR ? 1u : 0u};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    resolveNeeded = true;
}

// Draws into the resolved texture when there is one and into the main texture otherwise. It
// records no barriers, so the caller must already have made the source readable and that same
// destination writable. resolveNeeded is left as it was.
void RenderTarget::drawTextureCopy(RenderWorker* worker, rhi::RenderDescriptorSet* set, uint32_t sourceWidth,
                                   uint32_t sourceHeight, uint32_t sourceSamples, uint32_t x, uint32_t y,
                                   uint32_t copyWidth, uint32_t copyHeight, const ShaderLibrary& library) {
    rhi::RenderDevice* device = worker->device;
    const rhi::RenderFramebuffer* framebuffer;
    if (resolvedTexture != nullptr) {
        ensureResolvedFramebuffer(device);
        framebuffer = resolvedFramebuffer.get();
    } else {
        ensureColorFramebuffer(device);
        framebuffer = textureFramebuffer.get();
    }
    // A source size of zero would become a divisor in the constants below.
    if (framebuffer == nullptr || set == nullptr || sourceWidth == 0 || sourceHeight == 0) {
        return;
    }
    const bool multisampledSource = sourceSamples > 1;
    rhi::RenderCommandList* list = worker->commandList.get();
    list->setFramebuffer(framebuffer);
    // sourceSamples has to describe the texture bound in `set`, as it alone decides between the
    // multisampled and the plain shader.
    list->setPipeline(multisampledSource ? library.textureResolve.get() : library.textureCopy.get());
    list->setGraphicsPipelineLayout(multisampledSource ? library.textureResolveLayout.get()
                                                       : library.textureCopyLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    setViewportAndScissor(list, {float(x), float(y), float(copyWidth), float(copyHeight), 0.0f, 1.0f},
                          rectOf(x, y, copyWidth, copyHeight));
    list->setGraphicsDescriptorSet(set, 0);
    // The source region is the destination rectangle, in units of the source's size.
    const float w = float(sourceWidth);
    const float h = float(sourceHeight);
    // For a 640x480 source and a 320x240 rectangle at the origin, the offset is (0, 0) and the
    // extent (0.5, 0.5). The pixels are thus taken one to one, not stretched.
    const TextureCopyCB constants = {{float(x) / w, float(y) / h}, {float(copyWidth) / w, float(copyHeight) / h}};
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->drawInstanced(3, 1, 0, 0);
}

// Brings the single-sample texture up to date after drawing. Without a resolved texture, or with
// nothing drawn since the last call, it records nothing, so callers can invoke it freely before
// reading.
void RenderTarget::resolve(RenderWorker* worker, const ShaderLibrary& library) {
    if (!resolveNeeded || resolvedTexture == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    if (library.usesHardwareResolve.load(std::memory_order_relaxed)) {
        // The device resolve belongs to the copy stage and has layouts of its own, whereas the
        // other branch samples one texture and draws into the other.
        textureBarriers(list, RenderBarrierStage::COPY,
                        {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                         {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST}});
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        textureBarriers(list, RenderBarrierStage::GRAPHICS,
                        {{texture.get(), RenderTextureLayout::SHADER_READ},
                         {resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE}});
        ensureCopySet(resolveDescriptorSet, worker->device, texture.get(), textureView.get());
        // This target is source and destination at once: the set reads the main texture, while
        // drawTextureCopy picks the resolved one, whose presence was checked on entry.
        drawTextureCopy(worker, resolveDescriptorSet->get(), width, height, sampleCount(), 0, 0, width, height,
                        library);
    }
    // Cleared so that repeated reads cost no further resolve; the next clear or copy into the main
    // texture sets it again.
    resolveNeeded = false;
}

// Takes over the source's image together with the scale and alignment values that describe it.
// Where the sizes differ, only the top-left region common to both is written.
void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget& source, const ShaderLibrary& library) {
    if (isEmpty() || source.isEmpty()) {
        return;
    }
    // A device resolve needs a multisampled source and a single-sample destination; any
    // other pairing is a copy, which the shader does.
    const bool hardware = library.usesHardwareResolve.load(std::memory_order_relaxed) && worker->device->getCapabilities().resolveTextureRegion &&
                          source.sampleCount() > 1 && sampleCount() == 1;
    // A 640x480 source and a 320x600 destination share 320x480 pixels. Anything larger would reach
    // outside one of the two textures.
    const uint32_t regionWidth = std::min(width, source.width);
    const uint32_t regionHeight = std::min(height, source.height);
    rhi::RenderCommandList* list = worker->commandList.get();
    if (hardware) {
        textureBarriers(list, RenderBarrierStage::COPY,
                        {{source.texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                         {texture.get(), RenderTextureLayout::RESOLVE_DEST}});
        const rhi::RenderRect region = rectOf(0, 0, regionWidth, regionHeight);
        list->resolveTextureRegion(texture.get(), 0, 0, source.texture.get(), &region,
                                   rhi::RenderResolveMode::AVERAGE);
    } else {
        // The copy draws into the resolved texture when this target has one.
        rhi::RenderTexture* drawn = resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
        textureBarriers(list, RenderBarrierStage::GRAPHICS,
                        {{source.texture.get(), RenderTextureLayout::SHADER_READ},
                         {drawn, RenderTextureLayout::COLOR_WRITE}});
        // This is the set that the source's own resolve uses. Sharing it works because both bind
        // the source's main texture.
        ensureCopySet(source.resolveDescriptorSet, worker->device, source.texture.get(), source.textureView.get());
        drawTextureCopy(worker, source.resolveDescriptorSet->get(), source.width, source.height,
                        source.sampleCount(), 0, 0, regionWidth, regionHeight, library);
    }
    // The pixels now have the source's scale. copyFromRAM places rows by resolutionScale, and
    // downsample reads the multiplier and the misalignment, so stale values here would misplace or
    // missize later work.
    resolutionScale = source.resolutionScale;
    downsampleMultiplier = source.downsampleMultiplier;
    scaledMisalignmentX = source.scaledMisalignmentX;
    scaledMisalignmentComplementX = source.scaledMisalignmentComplementX;
}

// Shrinks the image by downsampleMultiplier on each axis with a compute box filter. The pending
// resolve is recorded first because the filter reads readTexture.
void RenderTarget::downsample(RenderWorker* worker, const ShaderLibrary& library) {
    if (isEmpty()) {
        return;
    }
    resolve(worker, library);
    // A multiplier of 0 would divide by zero: it means no reduction.
    const uint32_t multiplier = std::max(1u, downsampleMultiplier);
    // Another multiplier means another texture size. The stored value goes back to 0 until a
    // creation succeeds, so a failed attempt is repeated at the next call.
    if (multiplier != downsampledTextureMultiplier) {
        downsampledTexture.reset();
        downsampledTextureMultiplier = 0;
    }
    // The division rounds down, so 1283 pixels at multiplier 4 give 320. The lower limit of 1
    // keeps the texture valid when the target is narrower than the multiplier.
    const uint32_t downsampledWidth = std::max(1u, width / multiplier);
    const uint32_t downsampledHeight = std::max(1u, height / multiplier);
    rhi::RenderDevice* device = worker->device;
    if (downsampledTexture == nullptr) {
        const rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(
            downsampledWidth, downsampledHeight, 1, colorBufferFormat(usesHDR),
            rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS);
        downsampledTexture = createNamedTexture(device, desc, "Render Target Downsampled", false);
        if (downsampledTexture == nullptr) {
            return;
        }
        downsampledTextureMultiplier = multiplier;
    }
    if (downsampleDescriptorSet == nullptr) {
        downsampleDescriptorSet = std::make_unique<TextureDrawDescriptorSet>(device);
    }
    rhi::RenderDescriptorSet* set = downsampleDescriptorSet->get();
    if (set == nullptr) {
        return;
    }
    // Unlike the copy sets, this one is rewritten at every call, because downsampledTexture can be
    // replaced while the set lives on.
    set->setTexture(downsampleDescriptorSet->textureIndex, readTexture(), RenderTextureLayout::SHADER_READ);
    set->setTexture(downsampleDescriptorSet->readWriteTextureIndex, downsampledTexture.get(),
                    RenderTextureLayout::GENERAL);

    rhi::RenderCommandList* list = worker->commandList.get();
    textureBarriers(list, RenderBarrierStage::COMPUTE,
                    {{readTexture(), RenderTextureLayout::SHADER_READ},
                     {downsampledTexture.get(), RenderTextureLayout::GENERAL}});
    list->setPipeline(library.boxFilter.get());
    list->setComputePipelineLayout(library.boxFilterLayout.get());
    // The filter gets the full size, the step per axis and a horizontal offset. The vertical
    // offset is fixed at 0.
    const BoxFilterCB constants = {{int32_t(width), int32_t(height)},
                                   {int32_t(multiplier), int32_t(multiplier)},
                                   {int32_t(scaledMisalignmentComplementX), 0}};
    list->setComputePushConstants(0, &constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(set, 0);
    // Rounds up to whole groups of 8 by 8 texels: a width of 321 needs 41 groups, the last of
    // which reaches beyond the edge.
    list->dispatch((downsampledWidth + 7) / 8, (downsampledHeight + 7) / 8, 1);
}

// The single-sample texture where one exists, else the main one. After drawing it is current only
// once resolve has been recorded.
rhi::RenderTexture* RenderTarget::readTexture() const {
    return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
}

// Has to make the same choice as readTexture, since the two are bound as a pair.
rhi::RenderTextureView* RenderTarget::readTextureView() const {
    return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
}

// The set names the texture and not a moment in time, so it stays valid across resolves. The
// target owns it, and a pointer kept by the caller dangles once setup remakes the textures.
TextureCopyDescriptorSet* RenderTarget::ensureTileCopyDescriptorSet(rhi::RenderDevice* device) {
    ensureCopySet(tileCopyDescriptorSet, device, readTexture(), readTextureView());
    return tileCopyDescriptorSet.get();
}

// Follows the same write-once rule and ownership as the tile copy set. It has its own code because
// its wrapper is another type with another binding index.
FramebufferReadbackTargetDescriptorSet* RenderTarget::ensureReadbackDescriptorSet(rhi::RenderDevice* device) {
    if (readbackDescriptorSet == nullptr) {
        readbackDescriptorSet = std::make_unique<FramebufferReadbackTargetDescriptorSet>(device);
        if (readbackDescriptorSet->get() != nullptr) {
            readbackDescriptorSet->get()->setTexture(readbackDescriptorSet->inputIndex, readTexture(),
                                                     RenderTextureLayout::SHADER_READ, readTextureView());
        }
    }
    return readbackDescriptorSet.get();
}

} // namespace RO64
