/*
 * Forwards the State's framebuffer calls to the frame pipeline's renderer and keeps the little
 * state that joins them. `resetFramebuffers` starts a run, `recordDrawCalls` notes which record
 * belongs to which pair, and `recordFramebufferPair` looks that record up again.
 * `prepareDrawBufferRanges` stores the workload and the descriptor sets that `uploadDrawBuffers`
 * and `commitUploads` work on, so those two do nothing until it has been called.
 */
#include "ro64/render/state_framebuffer_renderer.h"

#include <algorithm>

#include "ro64/hle/workload/workload.h"
#include "ro64/render/vertex_passes.h"
#include "ro64/textures/texture_cache.h"

namespace RO64 {

StateFramebufferRenderer::StateFramebufferRenderer(RenderWorker* worker, const ShaderLibrary* shaderLibrary)
    : renderer(worker, shaderLibrary) {}

void StateFramebufferRenderer::resetResources() { renderer.resetResources(); }

// The State renders at its native scale: the workload's scale is not the dither noise's, which
// stays at its full strength as on the workload thread.
void StateFramebufferRenderer::resetFramebuffers(RenderWorker*, bool onlyUbershaders, float,
                                                 const rhi::RenderMultisampling& multisampling) {
    // Kept for the run, because each later `recordDrawCalls` passes it on in its parameters.
    ubershadersOnly = onlyUbershaders;
    // Record numbers hold for one run; an entry left from the last one would make
    // `recordFramebufferPair` play the wrong record.
    pairRecords.clear();
    renderer.resetFramebuffers(false, 1.0f, multisampling);
}

void StateFramebufferRenderer::recordDrawCalls(const DrawCallRecording& request) {
    // An incomplete request adds no record, and a pair without one is skipped when it is to be
    // recorded.
    if (request.workload == nullptr || request.pair == nullptr || request.targets == nullptr) {
        return;
    }
    WorkloadFramebufferRenderer::DrawParams params;
    params.targetEntry = request.targets;
    params.workload = request.workload;
    params.fbPairIndex = request.pairIndex;
    params.fbWidth = request.pair->colorWidth;
    params.targetWidth = request.width;
    params.targetHeight = request.height;
    params.shaderCache = request.shaderCache;
    params.resolutionScale = {request.resolutionScale, request.resolutionScale, 0.0f, 0.0f};
    params.ubershadersOnly = ubershadersOnly;
    params.postBlendNoise = request.postBlendNoise;
    params.postBlendNoiseNegative = request.postBlendNoiseNegative;
    // Pair numbers may leave gaps: number 2 on an empty list makes three entries, with 0 and 1
    // marked `NoRecord`.
    if (request.pairIndex >= pairRecords.size()) {
        pairRecords.resize(size_t(request.pairIndex) + 1, NoRecord);
    }
    // The count before the call is the index the new record gets, so it must be read before
    // `recordDrawCalls` adds to the list. A second request for the same pair replaces its entry.
    pairRecords[request.pairIndex] = renderer.recordCount();
    renderer.recordDrawCalls(params);
}

void StateFramebufferRenderer::syncTextureCache(FrameTextureCache* textureCache) {
    // A null cache, or one of another type, fails the cast and is passed over.
    if (auto* cache = dynamic_cast<TextureCache*>(textureCache)) {
        renderer.syncTextureCache(cache);
    }
}

void StateFramebufferRenderer::updateTextureReferences(std::span<const CallTile> callTiles,
                                                       std::span<GPUTile> references,
                                                       FramebufferManager& framebufferManager,
                                                       FrameTextureCache* textureCache, uint64_t frame) {
    // Without the cache the tiles keep what they hold.
    auto* cache = dynamic_cast<TextureCache*>(textureCache);
    if (cache == nullptr) {
        return;
    }
    // The shorter span sets the count, so neither is read or written past its end.
    const size_t count = std::min(callTiles.size(), references.size());
    renderer.updateTextureReferences(callTiles.data(), uint32_t(count), references.data(), &framebufferManager,
                                     cache, frame);
}

void StateFramebufferRenderer::uploadDrawBuffers() {
    if (workload != nullptr) {
        renderer.uploadDrawBuffers(*workload);
    }
}

void StateFramebufferRenderer::commitUploads(std::span<BufferUploader* const> uploaders) {
    if (workload == nullptr) {
        return;
    }
    // The frame renderer is handed a vector, not a span; using a member reuses its storage from
    // call to call.
    uploaderList.assign(uploaders.begin(), uploaders.end());
    // `passSets` may be null here, when the descriptor sets were missing or of another type.
    renderer.commitUploads(uploaderList, passSets, nullptr, *workload);
}

void StateFramebufferRenderer::recordFramebufferPair(RenderWorker*, uint32_t pairNumber) {
    // The bounds test comes first: a pair number past the last recorded one has no entry to read.
    if (pairNumber < pairRecords.size() && pairRecords[pairNumber] != NoRecord) {
        renderer.recordFramebufferPair(pairRecords[pairNumber]);
    }
}

void StateFramebufferRenderer::waitForUploaders() { renderer.waitForUploaders(); }

void StateFramebufferRenderer::advanceFrameCounter() { renderer.advanceFrameCounter(); }

void StateFramebufferRenderer::prepareDrawBufferRanges(FramebufferRendererDescriptorSets* descriptorSets,
                                                       RenderWorker*, Workload& frameWorkload, float) {
    // Both pointers are borrowed: the workload and the descriptor sets must stay alive until the
    // uploads and passes of this run are done.
    workload = &frameWorkload;
    passSets = dynamic_cast<FramebufferRendererPassSets*>(descriptorSets);
    frameWorkload.clearOutputMarksFirst();
    if (passSets != nullptr) {
        VertexPassParams params;
        // The workload is the one field set; the frame weights keep the defaults of
        // `VertexPassParams`.
        params.workload = &frameWorkload;
        passSets->prepareDrawBufferRanges(params);
    }
}

} // namespace RO64
