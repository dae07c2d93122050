/*
 * Turns a workload's framebuffer pairs into GPU commands. A frame starts with resetFramebuffers;
 * syncTextureCache must precede updateTextureReferences, which gives tiles their texture indices,
 * and recordDrawCalls builds one record per pair. uploadDrawBuffers then sends the data gathered
 * from all records and writes descriptors, commitUploads records copies, barriers and vertex
 * passes, and recordFramebufferPair replays a record into its targets. The records share one
 * builder, one texture array and one set of vertex buffer views, so a frame's records must come
 * from the same workload.
 */
#include "ro64/render/workload_framebuffer_renderer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/vertex_passes.h"
#include "ro64/shaders/raster_pipeline.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/ubershader.h"
#include "ro64/textures/cached_texture.h"
#include "ro64/textures/texture_cache.h"

namespace RO64 {

namespace {

// Bytes of the storage buffer that is bound wherever a workload has no buffer of its own for a
// descriptor.
constexpr uint32_t EmptyBufferSize = 256;
// Must be at least sizeof(FramebufferParams), because recordDrawCalls copies that many bytes into
// a buffer of this size.
constexpr uint32_t FramebufferConstantsSize = 256;
// Compared with bits 10 and 11 of a draw's omL word in recordDrawList.
constexpr uint32_t ZModeDecal = 3;

rhi::RenderTextureViewDesc view2D(rhi::RenderFormat format) {
    rhi::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = rhi::RenderTextureViewDimension::TEXTURE_2D;
    return desc;
}

// Clamps a view to the buffer behind it: 16000 bytes wanted from an output with a capacity of
// 12000 give a view of 12000.
uint32_t outputSize(const OutputBuffer& output, uint64_t bytes) {
    return uint32_t(std::min<uint64_t>(bytes, output.capacity));
}

} // namespace

// Null means that there is no cache, no shader or no finished pipeline. The result ends up in a
// draw command, and recordDrawList skips commands whose pipeline is null.
const rhi::RenderPipeline* ShaderCachePipelines::specialized(const ShaderDescription& description) {
    RasterShader* shader = cache != nullptr ? cache->getSpecialized(description) : nullptr;
    return shader != nullptr ? shader->pipeline() : nullptr;
}

const rhi::RenderPipeline* ShaderCachePipelines::ubershader(bool depthTest, bool depthWrite, bool coverageAlpha) {
    Ubershader* ubershader = cache != nullptr ? cache->ubershader() : nullptr;
    return ubershader != nullptr ? ubershader->pipelineFor(depthTest, depthWrite, coverageAlpha) : nullptr;
}

// The worker and the library are borrowed and must outlive this object. The sampler tables go into
// the draw descriptor set once, here, while its buffers are bound again for each frame.
WorkloadFramebufferRenderer::WorkloadFramebufferRenderer(RenderWorker* renderWorker, const ShaderLibrary* library)
    : worker(renderWorker),
      shaderLibrary(library),
      bufferUploader(renderWorker->device),
      drawDescriptorSet(library->linearSamplerTable(), library->nearestSamplerTable(),
                        renderWorker->device->getCapabilities().raytracing, renderWorker->device) {
    frameParams.ditherNoiseStrength = 1.0f;
    emptyBuffer = worker->device->createBuffer(
        rhi::RenderBufferDesc::DefaultBuffer(EmptyBufferSize, rhi::RenderBufferFlag::STORAGE));
}

WorkloadFramebufferRenderer::~WorkloadFramebufferRenderer() = default;

// Drops each view before the texture it looks at. The next resetFramebuffers makes the dummies
// again, and clearing the ready flags makes commitUploads move the new textures into their read
// layouts.
void WorkloadFramebufferRenderer::resetResources() {
    dummyColorView.reset();
    dummyColor.reset();
    dummyDepthView.reset();
    dummyDepth.reset();
    dummyColorReady = false;
    dummyDepthReady = false;
}

// Begins a frame. The sample count is read only when a dummy texture is created, so a change of
// multisampling takes effect on the dummies only after resetResources has dropped them.
void WorkloadFramebufferRenderer::resetFramebuffers(bool viewUbershaders, float ditherNoiseStrength,
                                                    const rhi::RenderMultisampling& multisampling) {
    builder.reset();
    pendingWrites.clear();
    pendingBarriers.clear();
    frameParams.viewUbershaders = viewUbershaders ? 1 : 0;
    frameParams.ditherNoiseStrength = ditherNoiseStrength;
    // Records are reused rather than freed: their constant buffers and descriptor sets stay, and
    // the next recordDrawCalls starts again at record 0.
    usedRecords = 0;
    rhi::RenderDevice* device = worker->device;
    if (dummyColor == nullptr) {
        rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(
            4, 4, 1, RenderTarget::colorBufferFormat(shaderLibrary->usesHDR), rhi::RenderTextureFlag::RENDER_TARGET);
        desc.multisampling = multisampling;
        dummyColor = device->createTexture(desc);
        if (dummyColor != nullptr) {
            dummyColor->setName("Framebuffer Renderer Color Dummy");
            dummyColorView = dummyColor->createTextureView(view2D(desc.format));
        }
        dummyColorReady = false;
    }
    if (dummyDepth == nullptr) {
        rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(4, 4, 1, RenderTarget::depthBufferFormat(),
                                                                        rhi::RenderTextureFlag::DEPTH_TARGET);
        desc.multisampling = multisampling;
        dummyDepth = device->createTexture(desc);
        if (dummyDepth != nullptr) {
            dummyDepth->setName("Framebuffer Renderer Depth Dummy");
            dummyDepthView = dummyDepth->createTextureView(view2D(desc.format));
        }
        dummyDepthReady = false;
    }
}

// Prepares one framebuffer pair without recording any GPU command. The order of these calls within
// a frame gives each record its index, the one recordFramebufferPair expects.
void WorkloadFramebufferRenderer::recordDrawCalls(const DrawParams& params) {
    const Workload& workload = *params.workload;
    rhi::RenderDevice* device = worker->device;
    // The list grows only when a frame needs more records than any before it. Each record has its
    // own allocation, so growth does not move the existing ones.
    if (usedRecords == records.size()) {
        auto record = std::make_unique<FramebufferRecord>();
        record->constants = device->createBuffer(
            rhi::RenderBufferDesc::UploadBuffer(FramebufferConstantsSize, rhi::RenderBufferFlag::CONSTANT));
        record->depthSets[0] = std::make_unique<FramebufferRendererDrawDescriptorSet>(device);
        record->depthSets[1] = std::make_unique<FramebufferRendererDrawDescriptorSet>(device);
        records.push_back(std::move(record));
    }
    FramebufferRecord& record = *records[usedRecords++];
    // Kept as a borrowed pointer until recordFramebufferPair uses it, so the target entry must
    // live that long.
    record.targetEntry = params.targetEntry;

    ShaderCachePipelines pipelines(params.shaderCache);
    // The layout and the noise pipelines are shared by all records of the frame. Without an
    // ubershader the members keep their earlier values.
    if (Ubershader* ubershader = params.shaderCache != nullptr ? params.shaderCache->ubershader() : nullptr) {
        rasterLayout = ubershader->pipelineLayout();
        postBlendAdd = ubershader->postBlendAdd();
        postBlendSubtract = ubershader->postBlendSubtract();
        postBlendSubtractAlt = ubershader->postBlendSubtractAlt();
    }
    DrawBuildParams build;
    build.workload = params.workload;
    build.fbPairIndex = params.fbPairIndex;
    build.fbWidth = params.fbWidth;
    build.targetWidth = params.targetWidth;
    build.targetHeight = params.targetHeight;
    build.hasColorTarget = params.targetEntry != nullptr && params.targetEntry->colorTarget != nullptr;
    build.resolutionScale = params.resolutionScale;
    build.aspectRatioSource = params.aspectRatioSource;
    build.aspectRatioTarget = params.aspectRatioTarget;
    build.extAspectPercentage = params.extAspectPercentage;
    build.horizontalMisalignment = params.horizontalMisalignment;
    build.ubershadersOnly = params.ubershadersOnly;
    build.postBlendNoise = params.postBlendNoise;
    build.postBlendNoiseNegative = params.postBlendNoiseNegative;
    build.maxDrawCount = params.maxDrawCount;
    // record.built receives indices into builder.commands, not the commands themselves. The
    // builder must therefore not be reset before recordDrawList has replayed the record.
    builder.build(build, pipelines, record.built);

    if (record.constants != nullptr) {
        if (void* mapped = record.constants->map()) {
            std::memcpy(mapped, &record.built.params, sizeof(FramebufferParams));
            record.constants->unmap();
        }
    }
    RenderTarget* color = params.targetEntry != nullptr ? params.targetEntry->colorTarget : nullptr;
    RenderTarget* depth = params.targetEntry != nullptr ? params.targetEntry->depthTarget : nullptr;
    // The two sets differ only in the depth they show. Set 0 has the pair's real depth texture and
    // serves while depth is read-only; set 1 has the dummy, because a depth texture being written
    // as an attachment cannot be sampled in the same draw.
    for (uint32_t s = 0; s < 2; s++) {
        FramebufferRendererDrawDescriptorSet& set = *record.depthSets[s];
        if (set.get() == nullptr) {
            continue;
        }
        set.get()->setBuffer(set.fbParams, record.constants.get(), FramebufferConstantsSize);
        // A missing or empty colour target is replaced by the dummy, so that the binding still
        // refers to a texture.
        if (color != nullptr && !color->isEmpty()) {
            set.get()->setTexture(set.texture, color->readTexture(), rhi::RenderTextureLayout::SHADER_READ,
                                  color->readTextureView());
        } else if (dummyColor != nullptr) {
            set.get()->setTexture(set.texture, dummyColor.get(), rhi::RenderTextureLayout::SHADER_READ,
                                  dummyColorView.get());
        }
        if (s == 0 && depth != nullptr && !depth->isEmpty()) {
            set.get()->setTexture(set.gBackgroundDepth, depth->texture.get(), rhi::RenderTextureLayout::DEPTH_READ,
                                  depth->textureView.get());
        } else if (dummyDepth != nullptr) {
            set.get()->setTexture(set.gBackgroundDepth, dummyDepth.get(), rhi::RenderTextureLayout::DEPTH_READ,
                                  dummyDepthView.get());
        }
    }

    // The vertex buffers: the process pass's outputs for RSP triangles, the raw arrays for RDP
    // primitives.
    const uint64_t vertices = workload.drawData.worldIndices.size();
    const OutputBuffer* outputs = workload.outputBuffers.data();
    // The three outputs take 16, 8 and 16 bytes per vertex: 1000 vertices need 16000, 8000 and
    // 16000 bytes. The views are members, and each call overwrites those of the call before.
    rspViews[0] = {outputs[0].buffer.get(), outputSize(outputs[0], vertices * 16)};
    rspViews[1] = {outputs[1].buffer.get(), outputSize(outputs[1], vertices * 8)};
    rspViews[2] = {outputs[2].buffer.get(), outputSize(outputs[2], vertices * 16)};
    const DrawData& data = workload.drawData;
    // The byte counts below multiply array elements of 4 bytes, not vertices, and are cut to what
    // was allocated on the GPU.
    const auto rawView = [&](DrawRange range, uint64_t bytes) {
        const BufferPair& pair = workload.drawBuffers[uint32_t(range)];
        return rhi::RenderVertexBufferView{pair.defaultBuffer.get(),
                                           uint32_t(std::min<uint64_t>(bytes, pair.allocatedSize))};
    };
    rdpViews[0] = rawView(DrawRange::RawPositions, data.rawPositions.size() * 4);
    rdpViews[1] = rawView(DrawRange::RawTexcoords, data.rawTexcoords.size() * 4);
    rdpViews[2] = rawView(DrawRange::RawColors, data.rawColors.size() * 4);
    const BufferPair& faces = workload.drawBuffers[uint32_t(DrawRange::FaceIndices)];
    faceIndexView = {faces.defaultBuffer.get(),
                     uint32_t(std::min<uint64_t>(data.faceIndices.size() * 4, faces.allocatedSize)),
                     rhi::RenderFormat::R32_UINT};
    // The index buffer that the vertex depth test writes on the GPU. Its view spans the full
    // capacity, and each draw picks its own part through its start index.
    const OutputBuffer& testIndices = outputs[6];
    testIndexView = {testIndices.buffer.get(), uint32_t(testIndices.capacity), rhi::RenderFormat::R32_UINT};
}

// Copies the cache's tables while holding its lock, so that the rest of the frame can read them
// without it. The texture entries are plain pointers and do not keep the textures alive.
void WorkloadFramebufferRenderer::syncTextureCache(TextureCache* textureCache) {
    {
        std::lock_guard lock(textureCache->textureMapMutex);
        const TextureCacheMap& map = textureCache->textureMap;
        cacheVersions = map.versions;
        cacheTextures.resize(map.textures.size());
        for (size_t i = 0; i < map.textures.size(); i++) {
            cacheTextures[i] = map.textures[i].get();
        }
        cacheReplacements = map.textureReplacements;
        // A private copy: tile copies take indices from this list without telling the cache, which
        // may later give the same index to a texture of its own.
        freeIndices = map.freeSpaces;
        cacheVersion = map.globalVersion;
        replacementsEnabled = map.replacementMapEnabled;
        textureCount = uint32_t(map.textures.size());
    }
    // Writes queued earlier refer to indices from the previous snapshot and would land in the
    // wrong slots.
    pendingWrites.clear();
    pendingBarriers.clear();
}

// `tiles` and `gpuTiles` run in parallel and must both hold `count` entries. Tile copies get a
// temporary slot in the texture array, other textures the index the cache reports. Slots are
// handed out from the snapshot, so syncTextureCache has to run first.
void WorkloadFramebufferRenderer::updateTextureReferences(const CallTile* tiles, uint32_t count, GPUTile* gpuTiles,
                                                          FramebufferManager* framebufferManager,
                                                          TextureCache* textureCache, uint64_t frameNumber) {
    for (uint32_t i = 0; i < count; i++) {
        const CallTile& tile = tiles[i];
        GPUTile& gpu = gpuTiles[i];
        // A tile without a texture leaves its GPU tile untouched.
        if (tile.valid == 0 || tile.textureHash == 0) {
            continue;
        }
        if (tile.usesTileCopy != 0) {
            const auto found = framebufferManager->tileCopies.find(tile.textureHash);
            if (found == framebufferManager->tileCopies.end() || found->second.texture == nullptr) {
                continue;  // keeps what it had
            }
            const TileCopy& copy = found->second;
            // The lower bound of 1 avoids a division by zero. A copy 640 wide for a tile 320 wide
            // gives a horizontal scale of 2.
            const float tileWidth = float(std::max<uint16_t>(1, tile.tileCopyWidth));
            const float tileHeight = float(std::max<uint16_t>(1, tile.tileCopyHeight));
            gpu.tcScale = {float(copy.width) / tileWidth, float(copy.height) / tileHeight};
            // The upper-left offset is scaled per axis, and only where the copy asks for it;
            // otherwise that axis keeps a factor of 1.
            gpu.ulScale = {copy.ulScaleS != 0 ? gpu.tcScale.x : 1.0f, copy.ulScaleT != 0 ? gpu.tcScale.y : 1.0f};
            gpu.texelShift[0] = copy.texelShift[0];
            gpu.texelShift[1] = copy.texelShift[1];
            gpu.texelMask[0] = copy.texelMask[0];
            gpu.texelMask[1] = copy.texelMask[1];
            // Free slots are used first, from the back of the list. Once they run out the index
            // lies past the cache's textures, and the raised textureCount makes
            // updateTextureDescriptors provide room for it.
            if (!freeIndices.empty()) {
                gpu.textureIndex = freeIndices.back();
                freeIndices.pop_back();
            } else {
                gpu.textureIndex = textureCount++;
            }
            // The descriptor is written later by updateTextureDescriptors and the layout change is
            // recorded by commitUploads; both have to happen before a draw samples the copy.
            pendingWrites.push_back({copy.texture.get(), gpu.textureIndex});
            pendingBarriers.push_back({copy.texture.get(), rhi::RenderTextureLayout::SHADER_READ});
            gpu.textureDimensions = {float(copy.textureWidth), float(copy.textureHeight), 1.0f};
            // Bit 0 is inverted, bits 1 and 2 are set, bits 3 and 4 are cleared and higher bits
            // stay: 0x09 becomes 0x06 and 0x28 becomes 0x27. Because of the inversion, a second
            // run over the same GPU tile would give a different result, so each tile needs its
            // original flags on entry.
            const uint32_t request = gpu.flags & 1u;
            gpu.flags = (gpu.flags & ~0x1Fu) | (request ^ 1u) | 2u | 4u;
        } else {
            uint32_t index = 0;
            float2 scale = {1.0f, 1.0f};
            float3 dimensions = {1.0f, 1.0f, 1.0f};
            bool replaced = false;
            bool mipmaps = false;
            bool shifted = false;
            textureCache->useTexture(tile.textureHash, frameNumber, index, scale, dimensions, replaced, mipmaps,
                                     shifted);
            gpu.textureIndex = index;
            gpu.tcScale = scale;
            gpu.ulScale = scale;
            gpu.textureDimensions = dimensions;
            gpu.texelShift[0] = gpu.texelShift[1] = 0;
            gpu.texelMask[0] = gpu.texelMask[1] = 0xFFFFFFFFu;
            // Bit 3 is read before the mask clears bits 0 to 5. It survives only when the texture
            // was not replaced: 0x09 with mipmaps becomes 0x18, while a replaced texture without
            // mipmaps or shift ends with 0x02.
            const bool requestRaw = (gpu.flags & 8u) != 0;
            gpu.flags &= ~0x3Fu;
            gpu.flags |= (replaced ? 2u : 0u) | (!replaced && requestRaw ? 8u : 0u) | (mipmaps ? 16u : 0u) |
                         (shifted ? 32u : 0u);
        }
    }
}

// The fallback has to be large enough for at least one element of whatever structure the caller
// reads through it.
const rhi::RenderBuffer* WorkloadFramebufferRenderer::bufferOrDummy(const BufferPair& pair) const {
    return pair.defaultBuffer != nullptr ? pair.defaultBuffer.get() : emptyBuffer.get();
}

// Call it after the last recordDrawCalls of the frame, since one upload carries the render indices
// of all records together. The copies themselves are recorded by commitUploads.
void WorkloadFramebufferRenderer::uploadDrawBuffers(const Workload& workload) {
    BufferUploader::Upload indices;
    indices.data = builder.renderIndices.data();
    indices.begin = 0;
    indices.end = builder.renderIndices.size();
    indices.stride = sizeof(RenderIndices);
    indices.bufferFlags = rhi::RenderBufferFlag::STORAGE;
    indices.target = &renderIndicesBuffers;
    BufferUploader::Upload frame;
    // A single element, uploaded from the member and not from a local, so the memory outlives this
    // call.
    frame.data = &frameParams;
    frame.begin = 0;
    frame.end = 1;
    frame.stride = sizeof(FrameParams);
    frame.bufferFlags = rhi::RenderBufferFlag::CONSTANT;
    frame.target = &frameParamsBuffers;
    // Submitted ahead of updateTextureDescriptors, which binds the two buffers these uploads
    // target.
    bufferUploader.submit(worker, {indices, frame});
    updateTextureDescriptors(workload);

    rhi::RenderDevice* device = worker->device;
    if (vertexTestSet == nullptr) {
        vertexTestSet = std::make_unique<FramebufferRendererUploadDescriptorSet>(device);
    }
    if (rhi::RenderDescriptorSet* set = vertexTestSet->get()) {
        // Takes the place of a missing buffer with the empty one, keeping the stride the shader
        // expects.
        const auto bind = [&](uint32_t index, const rhi::RenderBuffer* buffer, uint64_t size, uint32_t stride) {
            const rhi::RenderBufferStructuredView view = {stride, 0};
            if (buffer != nullptr) {
                set->setBuffer(index, buffer, size, &view);
            } else {
                set->setBuffer(index, emptyBuffer.get(), EmptyBufferSize, &view);
            }
        };
        const OutputBuffer& positions = workload.outputBuffers[0];
        const BufferPair& faces = workload.drawBuffers[uint32_t(DrawRange::FaceIndices)];
        const OutputBuffer& testIndices = workload.outputBuffers[6];
        // The vertex depth test reads screen positions of 16 bytes and source indices of 4, and
        // writes the indices it produces to the same output that testIndexView draws from.
        bind(vertexTestSet->screenPos, positions.buffer.get(), positions.capacity, 16);
        bind(vertexTestSet->srcFaceIndices, faces.defaultBuffer.get(), faces.allocatedSize, 4);
        bind(vertexTestSet->dstFaceIndices, testIndices.buffer.get(), testIndices.capacity, 4);
    }
}

// Brings the descriptors up to date in two parts: the buffers are bound again on each call, since
// the workload can differ, while texture slots are rewritten only when their version changed.
void WorkloadFramebufferRenderer::updateTextureDescriptors(const Workload& workload) {
    rhi::RenderDevice* device = worker->device;
    if (textureArray == nullptr || textureArray->get() == nullptr || textureArray->boundlessSize < textureCount + 1) {
        // Grown by half again, so that a growing cache rebuilds the array rarely.
        const uint32_t size = std::min<uint32_t>((textureCount * 3 + 3) >> 1, TextureArrayDescriptorSet::MaxTextures);
        // For 100 textures the size asked for is (300 + 3) >> 1 = 151. For none the formula gives
        // 1, which the lower bound raises to 2.
        textureArray = std::make_unique<TextureArrayDescriptorSet>(std::max(size, 2u), device);
        // A new array has no descriptors, so all recorded versions are forgotten. Storing
        // cacheVersion - 1 makes the comparison further down fail for any value, including 0,
        // where the subtraction wraps.
        writtenVersions.clear();
        writtenCacheVersion = cacheVersion - 1;
    } else if (replacementsEnabled != writtenReplacementsEnabled) {
        // Switching replacements changes which texture a slot should show without changing the
        // slot's version. Zeroed versions make the loop below write the slots again.
        std::fill(writtenVersions.begin(), writtenVersions.end(), 0u);
        writtenCacheVersion = cacheVersion - 1;
    }
    writtenReplacementsEnabled = replacementsEnabled;

    if (rhi::RenderDescriptorSet* set = drawDescriptorSet.get()) {
        const auto bind = [&](uint32_t index, const rhi::RenderBuffer* buffer, uint64_t size, uint32_t stride) {
            const rhi::RenderBufferStructuredView view = {stride, 0};
            set->setBuffer(index, buffer, size, &view);
        };
        const auto bindPair = [&](uint32_t index, const BufferPair& pair, uint32_t stride) {
            if (pair.defaultBuffer != nullptr) {
                bind(index, pair.defaultBuffer.get(), pair.allocatedSize, stride);
            } else {
                bind(index, emptyBuffer.get(), EmptyBufferSize, stride);
            }
        };
        if (frameParamsBuffers.defaultBuffer != nullptr) {
            set->setBuffer(drawDescriptorSet.frParams, frameParamsBuffers.defaultBuffer.get(), sizeof(FrameParams));
        }
        bindPair(drawDescriptorSet.instanceRenderIndices, renderIndicesBuffers, sizeof(RenderIndices));
        const auto& buffers = workload.drawBuffers;
        bindPair(drawDescriptorSet.instanceRDPParams, buffers[uint32_t(DrawRange::RDPParams)], sizeof(RDPParams));
        bindPair(drawDescriptorSet.rdpTiles, buffers[uint32_t(DrawRange::RDPTiles)], sizeof(RDPTile));
        bindPair(drawDescriptorSet.gpuTiles, buffers[uint32_t(DrawRange::GPUTiles)], sizeof(GPUTile));
        bindPair(drawDescriptorSet.dynamicRenderParams, buffers[uint32_t(DrawRange::RenderParams)],
                 sizeof(RenderParams));
    }

    rhi::RenderDescriptorSet* array = textureArray->get();
    if (array == nullptr) {
        return;
    }
    // Slots added here start at version 0, which stands for not written.
    writtenVersions.resize(textureCount, 0u);
    // One comparison skips the walk over all textures when nothing in the cache has changed since
    // the last write.
    if (cacheVersion != writtenCacheVersion) {
        const uint32_t limit = std::min<uint32_t>(uint32_t(cacheVersions.size()), textureArray->boundlessSize);
        for (uint32_t i = 0; i < limit && i < cacheTextures.size(); i++) {
            if (cacheVersions[i] == writtenVersions[i]) {
                continue;
            }
            // Stored before the null check, so an empty slot is not looked at again until its
            // version changes.
            writtenVersions[i] = cacheVersions[i];
            const CachedTexture* cached = cacheTextures[i];
            if (cached == nullptr) {
                continue;
            }
            const CachedTexture* replacement =
                replacementsEnabled && i < cacheReplacements.size() ? cacheReplacements[i] : nullptr;
            // The first texture that exists is taken, in the order replacement, the cached texture
            // itself, then its tmem texture. A slot with none of them keeps its old descriptor.
            const rhi::RenderTexture* texture = replacement != nullptr && replacement->texture != nullptr
                                                    ? replacement->texture.get()
                                                : cached->texture != nullptr ? cached->texture.get()
                                                                             : cached->tmem.get();
            if (texture != nullptr) {
                array->setTexture(textureArray->textures + i, texture, rhi::RenderTextureLayout::SHADER_READ);
                textureDescriptorWrites++;
            }
        }
        writtenCacheVersion = cacheVersion;
    }
    // Tile copies come after the cache's own slots, so their descriptors are the ones that remain
    // for this frame.
    for (const TextureWrite& write : pendingWrites) {
        if (write.index < textureArray->boundlessSize) {
            array->setTexture(textureArray->textures + write.index, write.texture,
                              rhi::RenderTextureLayout::SHADER_READ);
            textureDescriptorWrites++;
        }
        if (write.index < writtenVersions.size()) {
            writtenVersions[write.index] = 0;  // rewritten when the cache reuses the index
        }
    }
}

// Records everything that must precede the draws, into the worker's open command list. Either pass
// holder may be null, and its passes are then left out.
void WorkloadFramebufferRenderer::commitUploads(const std::vector<BufferUploader*>& uploaders,
                                                FramebufferRendererPassSets* rspSets,
                                                WorkloadDrawDataPassSets* worldSets, Workload& workload) {
    rhi::RenderCommandList* list = worker->commandList.get();
    std::vector<rhi::RenderTextureBarrier> dummies;
    // Nothing draws into the dummies, so one move into the read layouts after creation is enough.
    if (!dummyColorReady && dummyColor != nullptr) {
        dummies.push_back({dummyColor.get(), rhi::RenderTextureLayout::SHADER_READ});
        dummyColorReady = true;
    }
    if (!dummyDepthReady && dummyDepth != nullptr) {
        dummies.push_back({dummyDepth.get(), rhi::RenderTextureLayout::DEPTH_READ});
        dummyDepthReady = true;
    }
    if (!dummies.empty()) {
        list->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr, 0,
                       dummies.data(), uint32_t(dummies.size()));
    }
    // Each stage runs over all uploaders before the next begins. This groups the barriers ahead of
    // the copies instead of interrupting them once per uploader.
    for (BufferUploader* uploader : uploaders) {
        uploader->recordBarriersBeforeCopies(worker);
    }
    bufferUploader.recordBarriersBeforeCopies(worker);
    for (BufferUploader* uploader : uploaders) {
        uploader->recordCopies(worker);
    }
    bufferUploader.recordCopies(worker);
    // The workload's buffers must be readable before the vertex passes below, whose compute
    // shaders take them as input.
    for (BufferUploader* uploader : uploaders) {
        uploader->recordBarriersAfterCopies(worker);
    }
    if (rspSets != nullptr) {
        rspSets->recordPasses(worker, *shaderLibrary, workload);
    }
    // Recorded after the process and modify passes, which keeps the passes in the order given by
    // the two blocks.
    if (worldSets != nullptr) {
        worldSets->recordPass(worker, *shaderLibrary, workload);
    }
    // The passes are handed the workload and not this renderer's own two buffers, so these
    // barriers can follow them.
    bufferUploader.recordBarriersAfterCopies(worker);
    // Remembered for waitForUploaders. The pointers are borrowed, and the uploaders must still
    // exist when it runs.
    committedUploaders = uploaders;
    // The tile copies queued by updateTextureReferences become readable here, before the first
    // framebuffer pair is drawn.
    if (!pendingBarriers.empty()) {
        list->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr, 0,
                       pendingBarriers.data(), uint32_t(pendingBarriers.size()));
    }
}

// Binds what the draws of a record share and forgets the cached pipeline, scissor and vertex
// buffers. Clearing that cache makes the next draw set them again, which is needed at the start of
// a pair and after a compute dispatch has put its own pipeline on the list.
void WorkloadFramebufferRenderer::bindRasterState(FramebufferRecord& record, bool readOnly) {
    rhi::RenderCommandList* list = worker->commandList.get();
    boundType = DrawCommandType::None;
    boundPipeline = nullptr;
    scissorBound = false;
    list->setGraphicsPipelineLayout(rasterLayout);
    list->setGraphicsDescriptorSet(drawDescriptorSet.get(), 0);
    // The same texture array is bound as set 1 and as set 2.
    list->setGraphicsDescriptorSet(textureArray != nullptr ? textureArray->get() : nullptr, 1);
    list->setGraphicsDescriptorSet(textureArray != nullptr ? textureArray->get() : nullptr, 2);
    list->setGraphicsDescriptorSet(record.depthSets[readOnly ? 0 : 1]->get(), 3);
    list->setViewports(&record.built.viewport, 1);
}

// Switches the depth target between being written and being sampled, and does nothing if it is
// already in the wanted state. Without a usable depth target or a read-only framebuffer the call
// leaves both the state and depthReadOnly as they were.
void WorkloadFramebufferRenderer::setDepthReadOnly(FramebufferRecord& record, bool readOnly) {
    if (readOnly == depthReadOnly) {
        return;
    }
    RenderTargetPair* entry = record.targetEntry;
    RenderTarget* depth = entry->depthTarget;
    if (depth == nullptr || depth->isEmpty() || entry->depthReadOnlyFramebuffer == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    const rhi::RenderTextureBarrier barrier = {
        depth->texture.get(), readOnly ? rhi::RenderTextureLayout::DEPTH_READ : rhi::RenderTextureLayout::DEPTH_WRITE};
    // The texture's layout has to match the framebuffer that is set next, so barrier, framebuffer
    // and the flag change together and in this order.
    list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
    list->setFramebuffer(readOnly ? entry->depthReadOnlyFramebuffer.get() : entry->framebuffer.get());
    depthReadOnly = readOnly;
    // Set 3 must follow the switch: it shows the real depth while read-only and the dummy while
    // writable. Without a colour target the raster layout was not bound, so there is no set to
    // replace.
    if (entry->colorTarget != nullptr) {
        list->setGraphicsDescriptorSet(record.depthSets[readOnly ? 0 : 1]->get(), 3);
    }
}

// Skips the work when the same kind of draw follows. The source of the indices matters only for
// indexed triangles, which can read either the workload's faces or the output of the vertex depth
// test.
void WorkloadFramebufferRenderer::bindVertexBuffers(DrawCommandType type, bool fromVertexTest) {
    if (type == boundType && (type != DrawCommandType::IndexedTriangles || fromVertexTest == boundFromVertexTest)) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    const bool rsp = type == DrawCommandType::IndexedTriangles;
    const rhi::RenderVertexBufferView* views = rsp ? rspViews : rdpViews;
    // The three views are bound together or not at all.
    if (views[0].buffer.ref != nullptr && views[1].buffer.ref != nullptr && views[2].buffer.ref != nullptr) {
        list->setVertexBuffers(0, views, 3, RasterInputSlots.data());
    }
    if (rsp) {
        const rhi::RenderIndexBufferView& view = fromVertexTest ? testIndexView : faceIndexView;
        if (view.buffer.ref != nullptr) {
            list->setIndexBuffer(&view);
        }
    }
    boundType = type;
    boundFromVertexTest = fromVertexTest;
}

// Replays the record's commands in their built order, which matters because clears, draws and
// vertex tests act on the same targets. Cached state drops repeated pipeline, scissor and vertex
// buffer calls.
void WorkloadFramebufferRenderer::recordDrawList(FramebufferRecord& record) {
    rhi::RenderCommandList* list = worker->commandList.get();
    RenderTargetPair* entry = record.targetEntry;
    // With only a depth target no raster state is bound; the builder was told about this through
    // hasColorTarget.
    if (entry->colorTarget != nullptr) {
        bindRasterState(record, depthReadOnly);
    }
    for (uint32_t commandIndex : record.built.commandIndices) {
        const DrawCommand& command = builder.commands[commandIndex];
        switch (command.type) {
        case DrawCommandType::IndexedTriangles:
        case DrawCommandType::RawTriangles:
        case DrawCommandType::Rectangles: {
            const bool fromTest = (command.flags & DrawCommand::FromVertexTest) != 0;
            bindVertexBuffers(command.type, fromTest);
            if (command.scissorEmpty()) {
                break;
            }
            // Bits 10 and 11 equal to 3 mean decal: 0xC00 >> 10 is 3, so depth becomes read-only
            // and the shader can sample it. Otherwise bit 5 asks for writable depth, as in 0x820.
            // A draw with neither keeps the current state, which saves a barrier and a framebuffer
            // change. The decal test comes first and wins when both apply.
            const uint32_t omL = command.params[2];
            if (((omL >> 10) & 3u) == ZModeDecal) {
                setDepthReadOnly(record, true);
            } else if ((omL & 0x20u) != 0) {
                setDepthReadOnly(record, false);
            }
            if (command.pipeline == nullptr) {
                break;  // a variant the device could not make
            }
            // The flag is needed besides the comparison, because boundScissor still holds the
            // value from before the last bindRasterState.
            if (!scissorBound || std::memcmp(&boundScissor, &command.scissor, sizeof(boundScissor)) != 0) {
                list->setScissors(&command.scissor, 1);
                boundScissor = command.scissor;
                scissorBound = true;
            }
            if (command.pipeline != boundPipeline) {
                list->setPipeline(command.pipeline);
                boundPipeline = command.pipeline;
            }
            RasterParams constants;
            // The position in the builder's frame-wide list, not in this record, since the
            // uploaded render indices cover the whole frame.
            constants.renderIndex = commandIndex;
            constants.screenScale = command.screenScale;
            constants.screenOffset = command.screenOffset;
            const TexRectStepping& texRect = command.texRect;
            constants.rectStart[0] = texRect.start[0];
            constants.rectStart[1] = texRect.start[1];
            constants.rectStep[0] = texRect.step[0];
            constants.rectStep[1] = texRect.step[1];
            constants.rectFlip = texRect.flip;
            constants.rectOrigin = texRect.origin;
            constants.rectScale = texRect.scale;
            list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
            // Each triangle takes three indices or vertices, so 2 triangles draw 6. `start` counts
            // indices for indexed triangles and vertices for the other types.
            const auto draw = [&] {
                if (command.type == DrawCommandType::IndexedTriangles) {
                    list->drawIndexedInstanced(3 * command.triangleCount, 1, command.start, 0, 0);
                } else {
                    list->drawInstanced(3 * command.triangleCount, 1, command.start, 0);
                }
            };
            draw();
            // Noise draws the same geometry again with the push constants still in place. The
            // negative variant needs one extra draw, the other an adding draw followed by a
            // subtracting one.
            if ((command.flags & DrawCommand::PostBlendNoise) != 0) {
                if ((command.flags & DrawCommand::NegativeNoise) != 0) {
                    list->setPipeline(postBlendSubtractAlt);
                    draw();
                } else {
                    list->setPipeline(postBlendAdd);
                    draw();
                    list->setPipeline(postBlendSubtract);
                    draw();
                }
                // The noise pipelines bypassed the cache, so the next draw must set its own
                // pipeline even if it equals the last one.
                boundPipeline = nullptr;
            }
            break;
        }
        case DrawCommandType::Clear: {
            // Colour is cleared when the pair has it; depth is cleared only for a pair without a
            // colour target.
            RenderTarget* target = entry->colorTarget != nullptr ? entry->colorTarget : entry->depthTarget;
            const rhi::RenderRect rect = command.clearRect();
            // A clear over the full target passes no rectangle. For a 640 × 480 target that is the
            // rectangle from (0, 0) to (640, 480).
            const bool whole = target != nullptr && rect.left == 0 && rect.top == 0 &&
                               rect.right == int32_t(target->width) && rect.bottom == int32_t(target->height);
            if (rect.left >= rect.right || rect.top >= rect.bottom) {
                break;
            }
            // A fill colour of two halves paints its odd columns in the second.
            const rhi::RenderRect* oddColumns = builder.oddColumns.data() + command.oddColumnStart;
            if (entry->colorTarget != nullptr) {
                const auto clear = [&](const float4& v, const rhi::RenderRect* rects, uint32_t count) {
                    list->clearColor(0, rhi::RenderColor{v.x, v.y, v.z, v.w}, rects, count);
                };
                clear(command.clearValue, whole ? nullptr : &rect, whole ? 0 : 1);
                // The first clear has covered the odd columns as well, so this one has to come
                // second to paint over them.
                if (command.oddColumnCount != 0) {
                    clear(command.oddColumnValue, oddColumns, command.oddColumnCount);
                }
            } else {
                // A depth clear needs the writable layout and framebuffer, which an earlier
                // command may have switched away.
                setDepthReadOnly(record, false);
                list->clearDepth(true, false, command.clearValue.x, 0, whole ? nullptr : &rect, whole ? 0 : 1);
                if (command.oddColumnCount != 0) {
                    list->clearDepth(true, false, command.oddColumnValue.x, 0, oddColumns, command.oddColumnCount);
                }
            }
            break;
        }
        // Runs the vertex depth test in the middle of the list. It samples the depth drawn so far
        // and writes an index buffer, from which later indexed triangles flagged FromVertexTest
        // are drawn.
        case DrawCommandType::VertexTestZ: {
            setDepthReadOnly(record, true);
            const rhi::RenderBufferBarrier toWrite = {const_cast<rhi::RenderBuffer*>(testIndexView.buffer.ref),
                                                      rhi::RenderBufferAccess::WRITE};
            if (toWrite.buffer != nullptr && vertexTestSet != nullptr && vertexTestSet->get() != nullptr) {
                list->barriers(rhi::RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
                const bool multisampled = entry->colorTarget != nullptr && entry->colorTarget->sampleCount() > 1;
                // Multisampled depth is a different texture type in a shader, so it takes its own
                // pipeline and layout.
                list->setPipeline(multisampled ? shaderLibrary->rspVertexTestZAlt.get()
                                               : shaderLibrary->rspVertexTestZ.get());
                list->setComputePipelineLayout(multisampled ? shaderLibrary->rspVertexTestZAltLayout.get()
                                                            : shaderLibrary->rspVertexTestZLayout.get());
                // For this command the parameter words are passed whole as push constants, unlike
                // in draws, where word 2 is read as omL.
                list->setComputePushConstants(0, command.params, 0, sizeof(RSPVertexTestZCB));
                list->setComputeDescriptorSet(vertexTestSet->get(), 0);
                // Set 0 is the one with the real depth texture, which the switch to read-only
                // above has made readable.
                list->setComputeDescriptorSet(record.depthSets[0]->get(), 1);
                list->dispatch(1, 1, 1);
                // Makes the written indices visible to the draws that follow; without it they
                // could fetch the buffer's earlier contents.
                const rhi::RenderBufferBarrier toRead = {toWrite.buffer, rhi::RenderBufferAccess::READ};
                list->barriers(rhi::RenderBarrierStage::GRAPHICS, &toRead, 1, nullptr, 0);
            }
            // The compute pipeline has displaced the raster state, so it is bound again for the
            // depth state now in force. Forgetting the bound vertex buffers also makes the next
            // draw choose its index buffer afresh.
            bindRasterState(record, depthReadOnly);
            break;
        }
        case DrawCommandType::None:
            break;
        }
    }
    if (entry->colorTarget != nullptr) {
        // Marked even when the list held no draw; a later resolve then works on unchanged
        // contents.
        entry->colorTarget->markResolveNeeded();
    }
    if (entry->depthTarget != nullptr) {
        entry->depthTarget->markResolveNeeded();
    }
}

// Plays back the record made by the recordDrawCalls call of the same position, counted from 0
// since resetFramebuffers. An index beyond the frame's records, or a pair without a framebuffer,
// records nothing. commitUploads must come earlier in the command list.
void WorkloadFramebufferRenderer::recordFramebufferPair(uint32_t recordIndex) {
    if (recordIndex >= usedRecords) {
        return;
    }
    FramebufferRecord& record = *records[recordIndex];
    RenderTargetPair* entry = record.targetEntry;
    if (entry == nullptr || entry->framebuffer == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    rhi::RenderTextureBarrier barriers[2];
    uint32_t count = 0;
    // Only targets that exist are moved to their write layouts, so the list holds between none and
    // two barriers.
    if (entry->colorTarget != nullptr && !entry->colorTarget->isEmpty()) {
        barriers[count++] = {entry->colorTarget->texture.get(), rhi::RenderTextureLayout::COLOR_WRITE};
    }
    if (entry->depthTarget != nullptr && !entry->depthTarget->isEmpty()) {
        barriers[count++] = {entry->depthTarget->texture.get(), rhi::RenderTextureLayout::DEPTH_WRITE};
    }
    list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, count);
    list->setFramebuffer(entry->framebuffer.get());
    // Matches the depth layout and the framebuffer just set. A value left from the previous pair
    // would make setDepthReadOnly skip a switch that is needed.
    depthReadOnly = false;
    recordDrawList(record);
}

// Waits for this renderer's uploader and for those given to the latest commitUploads; uploaders
// from earlier commits are no longer known here.
void WorkloadFramebufferRenderer::waitForUploaders() {
    bufferUploader.waitForIdle();
    for (BufferUploader* uploader : committedUploaders) {
        uploader->waitForIdle();
    }
}

} // namespace RO64
