// The GPU work of the framebuffer operations: RAM uploads of changed framebuffers, tile
// copies cut from render targets, and reinterpretations of tile copies.

#include <algorithm>
#include <cmath>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/framebuffers/palette_texture_lookup.h"
#include "ro64/hle/targets/attachment_framebuffer.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/render_target_manager.h"
#include "ro64/hle/targets/render_target_scale.h"
#include "ro64/shaders/pass_constants.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

namespace {

namespace RenderBarrierStage = rhi::RenderBarrierStage;
using rhi::RenderTextureLayout;

// 320 stays 320 and 321 becomes 352. Rounding up lets a copy that grows by a few pixels keep its
// texture.
uint32_t roundUpTo32(uint32_t value) { return uint32_t((uint64_t(value) + 31) & ~uint64_t(31)); }

// Rounds to the nearest pixel, halves away from zero: 53 pixels at scale 1.5 give 79.5, so 80.
// Sizes pass 1 as `low` so that no texture is empty; positions pass 0.
uint32_t scaledClamped(float value, uint32_t low) {
    return uint32_t(std::clamp<long>(std::lround(value), long(low), long(MaxScaledSize)));
}

// The type is part of the key, so one framebuffer can have a colour and a depth target side by
// side. A new width or siz also leads to another key.
RenderTargetKey targetKey(const Framebuffer& framebuffer, uint32_t type) {
    return {framebuffer.startAddress, framebuffer.width, framebuffer.siz, type};
}

// One barrier per texture: a texture met again (two copies cut from one target) takes the
// later layout instead of a second transition.
void addBarrier(std::vector<rhi::RenderTextureBarrier>& barriers, rhi::RenderTexture* texture,
                rhi::RenderTextureLayout layout) {
    for (rhi::RenderTextureBarrier& barrier : barriers) {
        if (barrier.texture == texture) {
            barrier.layout = layout;
            return;
        }
    }
    barriers.push_back({texture, layout});
}

void recordBarriers(rhi::RenderCommandList* list, rhi::RenderBarrierStages stages,
                    const std::vector<rhi::RenderTextureBarrier>& barriers) {
    if (!barriers.empty()) {
        list->barriers(stages, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
}

} // namespace

// A cut gathered by applyTileCopy and drawn later by applyTargetUpdates, once the barriers of all
// cuts are recorded. The pointers are borrowed from the tile copy and the colour target, so
// neither may be rebuilt in between. Position and size are in target pixels; the source size turns
// them into texture coordinates.
struct FramebufferManager::CopyDraw {
    const rhi::RenderFramebuffer* framebuffer = nullptr;
    rhi::RenderDescriptorSet* set = nullptr;
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t sourceWidth = 0, sourceHeight = 0;
};

// A compute pass waiting for its dispatch. The set belongs to reinterpretSets, which holds sets by
// pointer, so adding more sets does not move this one.
struct FramebufferManager::Reinterpretation {
    rhi::RenderDescriptorSet* set = nullptr;
    FbReinterpretCB constants;
};

// The address is stored beside the region because both the preparing and the recording pass look
// the framebuffer up again by it, and skip the copy when it has gone.
FramebufferOperation FramebufferManager::makeTileCopyOperation(uint64_t tileCopyId, const TileCopyRegion& region) {
    return CreateTileCopy{region.address, tileCopyId, region};
}

FramebufferOperation FramebufferManager::makeReinterpretOperation(const ReinterpretTile& fields) { return fields; }

// Starts `operations` afresh but appends to `eraseList`. A texture named by a WriteChanges
// operation stays taken from the pool, since applyTargetUpdates finds it by id later; the
// operations must therefore run before the pool gives its textures back.
void FramebufferManager::uploadChangedFramebuffers(RenderWorker* worker, const std::vector<Framebuffer*>& changed,
                                                   TexturePool& pool, std::span<const uint8_t> rdram,
                                                   bool eraseCheck, std::vector<FramebufferOperation>& operations,
                                                   std::vector<uint32_t>& eraseList, const ShaderLibrary& library) {
    operations.clear();
    for (Framebuffer* framebuffer : changed) {
        const uint32_t type =
            framebuffer->fmt == Framebuffer::DepthFormat ? PooledTexture::DepthType : PooledTexture::ColorType;
        PooledTexture* pooled =
            pool.get(worker->device, type, framebuffer->width, framebuffer->height, library.usesHDR);
        if (pooled == nullptr) {
            continue;
        }
        const uint32_t changedPixels = framebuffer->uploadRAM(worker, *pooled, rdram, 0, framebuffer->height,
                                                              framebuffer->fmt, false, library);
        // Converts pixels to bytes by siz: 1000 changed pixels are 2000 bytes at siz 2 and 500 at
        // siz 0. The 64-bit shift keeps large counts whole.
        const uint64_t changedBytes = (uint64_t(changedPixels) << framebuffer->siz) >> 1;
        // The sum stops at UINT32_MAX; wrapping would turn a heavily rewritten framebuffer into
        // one that looks almost untouched.
        framebuffer->cpuChangedBytes =
            uint32_t(std::min<uint64_t>(uint64_t(framebuffer->cpuChangedBytes) + changedBytes, UINT32_MAX));
        // Once the CPU has rewritten a quarter of it, the area is treated as plain memory.
        if (eraseCheck && uint64_t(framebuffer->cpuChangedBytes) * 4 >= framebuffer->bytesDrawn) {
            // With 153600 bytes drawn the limit is 38400 changed bytes, which may add up over
            // several uploads. With bytesDrawn at 0 the test passes at once. Only the address is
            // noted here and the record stays in the map, since `changed` still points to it.
            eraseList.push_back(framebuffer->startAddress);
            pool.release(pooled->id);
        } else {
            operations.push_back(WriteChanges{framebuffer->startAddress, pooled->id});
        }
    }
}

// Every copy and target gets its size before any GPU work is recorded. Resetting the count makes
// the descriptor sets be filled again from the first one, so the GPU must be done with the sets of
// an earlier call. A caller that runs the two passes itself has to reset the count through
// clearReinterpretationCount.
void FramebufferManager::applyOperations(const FramebufferOperationContext& context,
                                         const std::vector<FramebufferOperation>& operations) {
    reinterpretationCount = 0;
    applyCopyOperations(context, operations);
    applyTargetUpdates(context, operations);
}

// List order matters: a reinterpretation reads its source's size and texture, so the source must
// be prepared before it. WriteChanges needs no preparation and is passed over.
void FramebufferManager::applyCopyOperations(const FramebufferOperationContext& context,
                                             const std::vector<FramebufferOperation>& operations) {
    for (const FramebufferOperation& operation : operations) {
        if (const auto* copy = std::get_if<CreateTileCopy>(&operation)) {
            prepareTileCopy(context, *copy);
        } else if (const auto* reinterpretation = std::get_if<ReinterpretTile>(&operation)) {
            prepareReinterpretation(context, *reinterpretation);
        }
    }
}

// The texture only grows. One of 64 × 32 keeps serving a copy of 40 × 20, and is replaced when the
// copy needs 65 columns. The framebuffer refers to the texture, so it is released first.
void FramebufferManager::ensureCopyTexture(TileCopy& copy, rhi::RenderDevice* device, bool usesHDR) {
    if (copy.texture != nullptr && (copy.textureWidth < copy.width || copy.textureHeight < copy.height)) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    if (copy.texture != nullptr) {
        return;
    }
    copy.textureWidth = roundUpTo32(copy.width);
    copy.textureHeight = roundUpTo32(copy.height);
    // The same texture may be drawn into as a cut or written by the compute pass as a
    // reinterpretation's output, so it is created for both uses.
    copy.texture = device->createTexture(rhi::RenderTextureDesc::Texture2D(
        copy.textureWidth, copy.textureHeight, 1, RenderTarget::colorBufferFormat(usesHDR),
        rhi::RenderTextureFlag::RENDER_TARGET | rhi::RenderTextureFlag::STORAGE |
            rhi::RenderTextureFlag::UNORDERED_ACCESS));
    // With no texture the recorded size goes back to 0 and the framebuffer stays null, which makes
    // both recording methods skip this copy.
    if (copy.texture == nullptr) {
        copy.textureWidth = 0;
        copy.textureHeight = 0;
        return;
    }
    copy.framebuffer = createAttachmentFramebuffer(device, copy.texture.get());
    copy.newTexture = true;
}

void FramebufferManager::prepareTileCopy(const FramebufferOperationContext& context, const CreateTileCopy& operation) {
    TileCopy& copy = tileCopies[operation.tileCopyId];
    copy.id = operation.tileCopyId;
    Framebuffer* framebuffer = find(operation.address);
    if (framebuffer == nullptr) {
        // The entry keeps the texture it may already have; the mark makes applyTileCopy pass it
        // over.
        copy.ignore = true;
        return;
    }
    const TileCopyRegion& region = operation.region;
    const float2 scale = context.resolutionScale;
    copy.address = operation.address;
    // Columns 16 to 48 at scale 2 give a width of 64 at x = 32. Size and position are rounded
    // separately, so the right edge can pass the target's edge by a pixel; applyTileCopy clips it.
    copy.width = scaledClamped(float(region.x1 - region.x0) * scale.x, 1);
    copy.height = scaledClamped(float(region.y1 - region.y0) * scale.y, 1);
    copy.x = scaledClamped(float(region.x0) * scale.x, 0);
    copy.y = scaledClamped(float(region.y0) * scale.y, 0);
    // Neutral values: no scaling, no shift, and a mask that keeps every bit. An id can be handed
    // out again, so whatever an earlier use left here must be overwritten.
    copy.ulScaleS = 1;
    copy.ulScaleT = 1;
    copy.texelShift[0] = copy.texelShift[1] = 0;
    copy.texelMask[0] = copy.texelMask[1] = 0xFFFFFFFF;
    // The copy remembers where in the target it was cut. A reinterpretation inherits this offset
    // and passes it to its shader for dithering.
    copy.ditherOffset[0] = int32_t(copy.x);
    copy.ditherOffset[1] = int32_t(copy.y);
    copy.ditherPattern = region.ditherMode;
    copy.ignore = false;
    copy.copyColor = false;
    copy.copyDepth = false;
    ensureCopyTexture(copy, context.worker->device, context.shaderLibrary->usesHDR);

    // The targets must exist at the scale before they are cut from; a target made or grown
    // here holds nothing yet and is filled from the frame's RAM snapshot.
    const ScaledRect scaled = computeScaledRect(framebuffer->width, framebuffer->height, scale);
    // Returns true only when `setup` reports a rebuilt target. That result becomes copyColor or
    // copyDepth, which tells applyTileCopy to fill the target from the snapshot before cutting.
    // When `setup` returns false the contents are kept and nothing is filled.
    const auto resize = [&](uint32_t type) {
        RenderTarget* target = context.renderTargets->get(targetKey(*framebuffer, type));
        if (!target->setup(context.worker, scaled.width, scaled.height)) {
            return false;
        }
        target->resolutionScale = scale;
        if (context.resizedTargets != nullptr) {
            context.resizedTargets->insert(target);
        }
        return true;
    };
    copy.copyColor = resize(RenderTargetKey::ColorType);
    // A framebuffer never used as depth gets no depth target sized here, and copyDepth stays
    // false.
    if (framebuffer->usedAsDepth) {
        copy.copyDepth = resize(RenderTargetKey::DepthType);
    }
}

// Sizes the destination so that a row still covers the same bytes after the change of siz, and
// copies over what the compute pass and later reinterpretations need. It uses `find` for the
// source, so an unknown id does not create an empty copy.
void FramebufferManager::prepareReinterpretation(const FramebufferOperationContext& context,
                                                 const ReinterpretTile& operation) {
    auto found = tileCopies.find(operation.sourceId);
    if (found == tileCopies.end()) {
        return;
    }
    TileCopy& source = found->second;
    // A source without a texture, or cut from a framebuffer that is gone, is stale: the
    // reinterpretation is skipped with it.
    if (source.texture == nullptr || find(source.address) == nullptr) {
        source.ignore = true;
        return;
    }
    // Texture and framebuffer both exist, so a skip mark left from earlier no longer applies.
    // applyReinterpretation tests this same flag.
    source.ignore = false;

    uint32_t width = source.width;
    float sampleScale = 1.0f;
    // Larger pixels mean fewer of them: 64 pixels at siz 2 become 32 at siz 3, with a sampleScale
    // of 2, as each output pixel spans two source pixels. Towards siz 1 they become 128 with a
    // sampleScale of 0.5.
    if (operation.destinationSiz > operation.sourceSiz) {
        const uint32_t shift = operation.destinationSiz - operation.sourceSiz;
        width >>= shift;
        sampleScale = float(1u << shift);
    } else if (operation.destinationSiz < operation.sourceSiz) {
        const uint32_t shift = operation.sourceSiz - operation.destinationSiz;
        width <<= shift;
        sampleScale = 1.0f / float(1u << shift);
    }
    // This may insert into the map, yet `source` stays valid because std::map does not move its
    // elements.
    TileCopy& destination = tileCopies[operation.destinationId];
    destination.id = operation.destinationId;
    // Keeping the source's address lets the destination be a source itself: the check for a
    // vanished framebuffer then works on it as well.
    destination.address = source.address;
    destination.ulScaleS = operation.ulScaleS;
    destination.ulScaleT = operation.ulScaleT;
    destination.texelShift[0] = operation.texelShift[0];
    destination.texelShift[1] = operation.texelShift[1];
    destination.texelMask[0] = operation.texelMask[0];
    destination.texelMask[1] = operation.texelMask[1];
    // A source one pixel wide shifted to a larger siz would give width 0, so the lower bound is 1.
    destination.width = std::clamp<uint32_t>(width, 1, MaxScaledSize);
    destination.height = std::clamp<uint32_t>(source.height, 1, MaxScaledSize);
    destination.sampleScale = sampleScale;
    destination.ditherOffset[0] = source.ditherOffset[0];
    destination.ditherOffset[1] = source.ditherOffset[1];
    destination.ditherPattern = source.ditherPattern;
    destination.ignore = false;
    ensureCopyTexture(destination, context.worker->device, context.shaderLibrary->usesHDR);
}

// Brings the colour target up to date, recording that work at once, and then queues the cut in
// `draws` with the barriers it needs. The order is fixed: snapshot first, depth conversion over
// it, resolve last. A snapshot applied after the conversion would cover newer pixels.
void FramebufferManager::applyTileCopy(const FramebufferOperationContext& context, const CreateTileCopy& operation,
                                       std::vector<CopyDraw>& draws,
                                       std::vector<rhi::RenderTextureBarrier>& barriers) {
    auto found = tileCopies.find(operation.tileCopyId);
    Framebuffer* framebuffer = find(operation.address);
    if (found == tileCopies.end() || found->second.ignore || framebuffer == nullptr ||
        found->second.framebuffer == nullptr) {
        return;
    }
    TileCopy& copy = found->second;
    RenderWorker* worker = context.worker;
    const ShaderLibrary& library = *context.shaderLibrary;
    RenderTarget* colorTarget = context.renderTargets->get(targetKey(*framebuffer, RenderTargetKey::ColorType));
    if (colorTarget->isEmpty()) {
        return;
    }
    // Fills all rows of the target from the framebuffer's RAM snapshot at or before the context's
    // sequence. Without snapshots, a pool or a matching snapshot the target is left as it is.
    const auto fillFromSnapshot = [&](RenderTarget* target, uint32_t type, uint8_t fmt) {
        if (context.snapshots == nullptr || context.texturePool == nullptr) {
            return;
        }
        PooledTexture* pooled =
            framebuffer->copySnapshotToPooledTexture(worker, *context.snapshots, *context.texturePool, type, fmt,
                                                     context.sequence, 0, framebuffer->height, library);
        if (pooled != nullptr) {
            target->copyFromRAM(worker, *pooled, framebuffer->width, framebuffer->height, 0, library);
        }
    };
    if (copy.copyColor) {
        fillFromSnapshot(colorTarget, PooledTexture::ColorType, framebuffer->fmt);
    }
    if (framebuffer->lastWriteType == Framebuffer::DepthWrite) {
        // The framebuffer was last drawn as a depth image: its colour target is made from
        // the depth target where that was written.
        RenderTarget* depthTarget = context.renderTargets->get(targetKey(*framebuffer, RenderTargetKey::DepthType));
        if (!depthTarget->isEmpty()) {
            if (copy.copyDepth) {
                fillFromSnapshot(depthTarget, PooledTexture::DepthType, Framebuffer::DepthFormat);
            }
            const FixedRect& modified = framebuffer->modifiedRegion;
            // Only the region marked as modified is converted, so the rest of the colour target
            // keeps its contents.
            if (!modified.isNull()) {
                const FixedRect scaled = modified.scaled(context.resolutionScale.x, context.resolutionScale.y);
                const int32_t left = std::max(0, scaled.left(false));
                const int32_t top = std::max(0, scaled.top(false));
                const int32_t right = std::min<int32_t>(int32_t(colorTarget->width), scaled.right(true));
                const int32_t bottom = std::min<int32_t>(int32_t(colorTarget->height), scaled.bottom(true));
                // The edges are signed and clipped to the target, so a region wholly outside ends
                // with right at or below left. Without this test the differences would turn into
                // huge unsigned sizes.
                if (right > left && bottom > top) {
                    colorTarget->copyFromTarget(worker, *depthTarget, uint32_t(left), uint32_t(top),
                                                uint32_t(right - left), uint32_t(bottom - top), library);
                }
            }
        }
        // Done even when the depth target was empty. lastWriteType stays DepthWrite, so further
        // copies enter this branch again, and the cleared region keeps them from repeating the
        // conversion.
        framebuffer->clearModifiedRegion();
    }

    // The cut samples readTexture(), so the resolve has to follow every write to the target above.
    colorTarget->resolve(worker, library);
    TextureCopyDescriptorSet* set = colorTarget->ensureTileCopyDescriptorSet(worker->device);
    if (set->get() == nullptr) {
        return;
    }
    addBarrier(barriers, colorTarget->readTexture(), RenderTextureLayout::SHADER_READ);
    // Every copy texture is drawn into, whether new or kept from an earlier frame.
    addBarrier(barriers, copy.texture.get(), RenderTextureLayout::COLOR_WRITE);

    CopyDraw draw;
    draw.framebuffer = copy.framebuffer.get();
    draw.set = set->get();
    // Clamping the position first keeps the subtractions below from wrapping. In a target 640
    // wide, a copy at x = 600 with width 64 is cut to 40; one at x = 700 moves to 640 and gets
    // width 0, so it is not drawn.
    draw.x = std::min(copy.x, colorTarget->width);
    draw.y = std::min(copy.y, colorTarget->height);
    draw.width = std::min(copy.width, colorTarget->width - draw.x);
    draw.height = std::min(copy.height, colorTarget->height - draw.y);
    draw.sourceWidth = colorTarget->width;
    draw.sourceHeight = colorTarget->height;
    if (draw.width != 0 && draw.height != 0) {
        draws.push_back(draw);
    }
}

// Binds source, palette and output to a descriptor set and queues the dispatch; nothing is
// recorded in the command list here. An operation whose source was marked to be ignored, or whose
// textures are missing, is dropped.
void FramebufferManager::applyReinterpretation(const FramebufferOperationContext& context,
                                               const ReinterpretTile& operation,
                                               std::vector<Reinterpretation>& items,
                                               std::vector<rhi::RenderTextureBarrier>& barriers) {
    auto source = tileCopies.find(operation.sourceId);
    auto destination = tileCopies.find(operation.destinationId);
    if (source == tileCopies.end() || source->second.ignore || source->second.texture == nullptr ||
        destination == tileCopies.end() || destination->second.texture == nullptr) {
        return;
    }
    rhi::RenderDevice* device = context.worker->device;
    rhi::RenderTexture* palette = nullptr;
    // A hash of 0 stands for no palette. The shader's palette slot must still be bound, so this
    // case and a failed lookup both fall back to the dummy.
    if (operation.tlutHash != 0 && context.palettes != nullptr) {
        palette = context.palettes->findPaletteTexture(operation.tlutHash, context.frame);
    }
    if (palette == nullptr) {
        // Palettes are TMEM images, one-dimensional textures of bytes; the stand-in is one such byte.
        if (dummyPalette == nullptr) {
            dummyPalette = device->createTexture(rhi::RenderTextureDesc::Texture(
                rhi::RenderTextureDimension::TEXTURE_1D, 1, 1, 1, 1, 1, rhi::RenderFormat::R8_UINT));
        }
        palette = dummyPalette.get();
    }
    // Sets are kept between calls and a new one is made only when all are taken, so their number
    // settles at the largest count needed.
    if (reinterpretationCount == reinterpretSets.size()) {
        reinterpretSets.push_back(std::make_unique<FramebufferReinterpretDescriptorSet>(device));
    }
    FramebufferReinterpretDescriptorSet& set = *reinterpretSets[reinterpretationCount];
    if (set.get() == nullptr || palette == nullptr) {
        return;
    }
    // The slot is claimed only after the checks, so an operation that stops above leaves it to the
    // next one.
    reinterpretationCount++;
    TileCopy& output = destination->second;
    // The layouts named here must match those requested by the barriers below, which take effect
    // before the dispatch.
    set.get()->setTexture(set.inputColorIndex, source->second.texture.get(), RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.inputPaletteIndex, palette, RenderTextureLayout::SHADER_READ);
    set.get()->setTexture(set.outputIndex, output.texture.get(), RenderTextureLayout::GENERAL);
    addBarrier(barriers, source->second.texture.get(), RenderTextureLayout::SHADER_READ);
    addBarrier(barriers, palette, RenderTextureLayout::SHADER_READ);
    addBarrier(barriers, output.texture.get(), RenderTextureLayout::GENERAL);

    Reinterpretation item;
    item.set = set.get();
    FbReinterpretCB& constants = item.constants;
    constants.resolution[0] = output.width;
    constants.resolution[1] = output.height;
    constants.sampleScale = output.sampleScale;
    constants.srcSiz = operation.sourceSiz;
    constants.srcFmt = operation.sourceFmt;
    constants.dstSiz = operation.destinationSiz;
    constants.dstFmt = operation.destinationFmt;
    // 0 tells the shader that there is no palette, so real modes move up by one: mode 0 is passed
    // as 1 and mode 1 as 2.
    constants.tlutFormat = operation.tlutHash != 0 ? operation.tlutMode + 1 : 0;
    constants.ditherPattern = output.ditherPattern;
    // Adding the low half of the destination id gives copies made at the same stamp different
    // seeds, while the same stamp and id repeat the same noise.
    constants.ditherRandomSeed = uint32_t(stampCounter + (operation.destinationId & 0xFFFFFFFF));
    constants.ditherOffset[0] = output.ditherOffset[0];
    constants.ditherOffset[1] = output.ditherOffset[1];
    constants.usesHDR = context.shaderLibrary->usesHDR ? 1 : 0;
    items.push_back(item);
}

// Works in two phases. The loop records updates of render targets straight away and only collects
// cuts and reinterpretations. These then run in batches, all cuts before all dispatches, so that
// each batch needs a single group of barriers and a reinterpretation can read a copy cut in the
// same call.
void FramebufferManager::applyTargetUpdates(const FramebufferOperationContext& context,
                                            const std::vector<FramebufferOperation>& operations) {
    RenderWorker* worker = context.worker;
    const ShaderLibrary& library = *context.shaderLibrary;
    std::vector<CopyDraw> draws;
    std::vector<Reinterpretation> items;
    std::vector<rhi::RenderTextureBarrier> copyBarriers;
    std::vector<rhi::RenderTextureBarrier> reinterpretBarriers;
    for (const FramebufferOperation& operation : operations) {
        if (const auto* update = std::get_if<WriteChanges>(&operation)) {
            Framebuffer* framebuffer = find(update->address);
            PooledTexture* pooled =
                context.texturePool != nullptr ? context.texturePool->find(update->pooledTextureId) : nullptr;
            // NoWrite means that nothing was drawn to either target, so there is none to bring up
            // to date.
            if (framebuffer == nullptr || pooled == nullptr || framebuffer->lastWriteType == Framebuffer::NoWrite) {
                continue;
            }
            // lastWriteType is used directly as the key's type, so ColorWrite and DepthWrite must
            // keep the same values as the types in RenderTargetKey.
            RenderTarget* target = context.renderTargets->get(targetKey(*framebuffer, framebuffer->lastWriteType));
            if (!target->isEmpty()) {
                target->copyFromRAM(worker, *pooled, framebuffer->width, framebuffer->height, 0, library);
            }
        } else if (const auto* copy = std::get_if<CreateTileCopy>(&operation)) {
            applyTileCopy(context, *copy, draws, copyBarriers);
        } else if (const auto* reinterpretation = std::get_if<ReinterpretTile>(&operation)) {
            applyReinterpretation(context, *reinterpretation, items, reinterpretBarriers);
        }
    }
    // Target updates are already in the command list by now; only the copy work is left out.
    if (draws.empty() && items.empty()) {
        return;
    }

    rhi::RenderCommandList* list = worker->commandList.get();
    // Moves the colour targets to a readable layout and the copy textures to a writable one before
    // the first draw.
    recordBarriers(list, RenderBarrierStage::GRAPHICS, copyBarriers);
    if (!draws.empty()) {
        list->setPipeline(library.textureCopy.get());
        list->setGraphicsPipelineLayout(library.textureCopyLayout.get());
        for (const CopyDraw& draw : draws) {
            list->setFramebuffer(draw.framebuffer);
            // The cut lands in the top left corner of its texture, which may be larger because of
            // rounding or an earlier, bigger copy. The scissor leaves the remainder untouched.
            const rhi::RenderViewport viewport = {0.0f, 0.0f, float(draw.width), float(draw.height), 0.0f, 1.0f};
            const rhi::RenderRect scissor = {0, 0, int32_t(draw.width), int32_t(draw.height)};
            list->setViewports(&viewport, 1);
            list->setScissors(&scissor, 1);
            list->setGraphicsDescriptorSet(draw.set, 0);
            const float w = float(draw.sourceWidth);
            const float h = float(draw.sourceHeight);
            // Offset and extent as fractions of the target: x = 160 and width 320 in a target 640
            // wide give 0.25 and 0.5.
            const TextureCopyCB constants = {{float(draw.x) / w, float(draw.y) / h},
                                             {float(draw.width) / w, float(draw.height) / h}};
            list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            // No vertex buffer is bound; the vertex shader has to derive the three corners from
            // the vertex index.
            list->setVertexBuffers(0, nullptr, 0, nullptr);
            list->drawInstanced(3, 1, 0, 0);
        }
    }

    // Copies are read by the reinterpretations, whose outputs are written.
    recordBarriers(list, RenderBarrierStage::COMPUTE, reinterpretBarriers);
    if (!items.empty()) {
        list->setPipeline(library.fbReinterpret.get());
        list->setComputePipelineLayout(library.fbReinterpretLayout.get());
        for (const Reinterpretation& item : items) {
            list->setComputeDescriptorSet(item.set, 0);
            list->setComputePushConstants(0, &item.constants, 0, sizeof(item.constants));
            // Rounds up to whole groups of 8 × 8 pixels, so a width of 100 takes 13 groups and the
            // last columns are not lost. The divisor must match the group size of the shader.
            list->dispatch((item.constants.resolution[0] + 7) / 8, (item.constants.resolution[1] + 7) / 8, 1);
        }
    }

    // Draws sample every copy made or reinterpreted here.
    std::vector<rhi::RenderTextureBarrier> finalBarriers;
    // Only written textures need another transition; the colour targets in this list were already
    // made readable. addBarrier also keeps a texture found in both lists from being listed twice.
    for (const auto& barrier : copyBarriers) {
        if (barrier.layout == RenderTextureLayout::COLOR_WRITE) {
            addBarrier(finalBarriers, barrier.texture, RenderTextureLayout::SHADER_READ);
        }
    }
    for (const auto& barrier : reinterpretBarriers) {
        if (barrier.layout == RenderTextureLayout::GENERAL) {
            addBarrier(finalBarriers, barrier.texture, RenderTextureLayout::SHADER_READ);
        }
    }
    // Both stages wait, because a copy can be sampled by draws or be the source of a later
    // reinterpretation.
    recordBarriers(list, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, finalBarriers);
}

} // namespace RO64
