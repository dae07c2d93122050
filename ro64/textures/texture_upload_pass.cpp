// The texture thread: each pass takes every queued request, replacement check and streamed
// image, copies each request's TMEM bytes into a texture on the copy queue, decodes the ones
// that ask for it on the direct queue, resolves the replacements, waits for the GPU and only
// then publishes the new textures together with their replacements.
#include "ro64/textures/texture_cache.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "ro64/common/rdp/tmem_size.h"
#include "ro64/common/system/thread_control.h"
#include "ro64/shaders/descriptor_sets/texture_decode_descriptor_set.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/texture_decode_constants.h"

namespace RO64 {

namespace {

// Debug names count across every cache of the process.
std::atomic<uint64_t> tmemTextureCounter{0};
std::atomic<uint64_t> rgba32TextureCounter{0};

void reportDropped(uint64_t hash, const char* reason) {
    std::fprintf(stderr, "Texture cache: texture %016llx dropped: %s.\n", static_cast<unsigned long long>(hash),
                 reason);
}

} // namespace

// Only the first reason is reported. Once publish is false the later steps skip the texture, and a
// second drop, such as the one for a failed submission, stays silent.
void TextureCache::PassTexture::drop(const char* reason) {
    if (publish) reportDropped(upload->hash, reason);
    publish = false;
}

// The queue lock is held only to take the work and later to remove it, so requests can arrive
// while a pass runs. The removal erases as many entries from the front as were taken, which relies
// on new requests being added behind them.
void TextureCache::textureThreadLoop() {
    setCurrentThreadName("RO64 Texture");
    std::vector<TextureUpload> uploads;
    std::vector<QueuedMatch> matches;
    std::vector<StreamResult> results;
    do {
        {
            std::unique_lock<std::mutex> lock(uploadQueueMutex);
            // A stop request also ends the wait. The loop tests the flag only at its end, so work
            // still queued at that moment gets one last pass before the thread leaves.
            uploadQueueChanged.wait(lock, [this] {
                return !textureThreadRunning || !uploadQueue.empty() || !pendingReplacementChecks.empty() ||
                       !streamResults.empty();
            });
            // The requests stay queued until they are published, for waitForUploads; their
            // bytes move to this pass, where they become the textures' own copies.
            uploads.resize(uploadQueue.size());
            for (size_t i = 0; i < uploads.size(); ++i) {
                TextureUpload& queued = uploadQueue[i];
                // Moving the bytes out first lets the next line copy the remaining fields without
                // duplicating the TMEM image.
                std::vector<uint8_t> bytes = std::move(queued.bytesTMEM);
                uploads[i] = queued;
                uploads[i].bytesTMEM = std::move(bytes);
            }
            matches = std::move(pendingReplacementChecks);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly before
            // others add to it again.
            pendingReplacementChecks.clear();
            results = std::move(streamResults);
            streamResults.clear();
            // This counter and passesFinished both change under the queue lock. Started 5 and
            // finished 4 means that the fifth pass still runs; a pass without work is counted too.
            passesStarted++;
        }
        if (!uploads.empty() || !matches.empty() || !results.empty()) {
            runPass(uploads, matches, results);
        }
        {
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + ptrdiff_t(uploads.size()));
            passesFinished++;
        }
        // Notified after the lock is released, so that a woken thread does not at once block on
        // it.
        uploadQueueFinished.notify_all();
        uploads.clear();
        matches.clear();
        results.clear();
    } while (textureThreadRunning);
}

// Prepares upload buffers, descriptor sets and decode records for count textures, and never
// shrinks them. A failed creation is not an error here: growth stops, and the recording steps
// compare their slots with what exists and drop only the textures that do not fit. The next pass
// tries again.
void TextureCache::growSlots(size_t count) {
    std::lock_guard<std::mutex> lock(uploadPoolMutex);
    while (tmemUploadBuffers.size() < count) {
        std::unique_ptr<rhi::RenderBuffer> buffer =
            uploadPool->createBuffer(rhi::RenderBufferDesc::UploadBuffer(TMEMBytes));
        if (buffer == nullptr) break;
        tmemUploadBuffers.push_back(std::move(buffer));
    }
    rhi::RenderDevice* device = directWorker->device;
    // Rounds up to whole sets: if a batch held 4 entries, 5 textures would need two sets.
    while (decodeBatchSets.size() * TextureDecodeBatchSize < count) {
        auto set = std::make_unique<TextureDecodeDescriptorSet>(device);
        if (set->get() == nullptr) break;
        decodeBatchSets.push_back(std::move(set));
        batchEntriesToClear.push_back(TextureDecodeBatchSize); // never written yet
    }
    if (decodeRecordCapacity < count) {
        // The record buffer is replaced as a whole instead of copied, because writeDecodeBatches
        // fills in its records anew for each pass that decodes.
        const size_t capacity = std::max<size_t>(count, TextureDecodeBatchSize);
        std::unique_ptr<rhi::RenderBuffer> buffer = uploadPool->createBuffer(rhi::RenderBufferDesc::UploadBuffer(
            capacity * sizeof(TextureDecodeRecord), rhi::RenderBufferFlag::STORAGE));
        // The capacity changes only together with the buffer. After a failure the old buffer and
        // its smaller capacity still agree.
        if (buffer != nullptr) {
            decodeRecords = std::move(buffer);
            decodeRecordCapacity = capacity;
        }
    }
    if (fillerTMEM == nullptr) {
        fillerTMEM = device->createTexture(rhi::RenderTextureDesc::Texture(rhi::RenderTextureDimension::TEXTURE_1D, 1,
                                                                           1, 1, 1, 1, rhi::RenderFormat::R8_UINT));
    }
    if (fillerRGBA32 == nullptr) {
        fillerRGBA32 = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            1, 1, 1, rhi::RenderFormat::R8G8B8A8_UNORM,
            rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS));
    }
}

// Takes one pass from recording to publication. The copies are recorded first, which also creates
// the texture objects that the later steps use. Stream results and matches are handled before the
// decodes, because recordDecodes places the barriers they collect at the end of the direct list.
// The maps change only after submitPass has reported how the GPU work ended.
void TextureCache::runPass(std::vector<TextureUpload>& uploads, std::vector<QueuedMatch>& matches,
                           std::vector<StreamResult>& results) {
    // The pass's own texture lock keeps every image it records alive until its GPU work has
    // run, even when the packs are cleared meanwhile and the images parked.
    incrementLock();
    std::vector<rhi::RenderTextureBarrier> finalBarriers;
    absorbStreamResults(results, matches, finalBarriers);
    // Absorbing the stream results may leave nothing for the GPU to do. The texture lock must be
    // given back on this way out too.
    if (uploads.empty() && matches.empty() && finalBarriers.empty()) {
        decrementLock();
        return;
    }

    const size_t n = uploads.size();
    growSlots(n);
    std::vector<PassTexture> pass(n);
    // Each entry points into uploads, which must therefore not be resized during the pass. The
    // slot is the request's position and selects its upload buffer.
    for (uint32_t i = 0; i < n; ++i) {
        pass[i].upload = &uploads[i];
        pass[i].slot = i;
    }
    copyWorker->commandList->begin();
    recordTMEMCopies(pass);
    findPassReplacements(pass, matches);
    std::vector<ReplacementAssignment> assignments;
    resolveMatches(matches, assignments, finalBarriers);
    directWorker->commandList->begin();
    recordDecodes(pass, directWorker->commandList.get(), finalBarriers);
    const PassSubmission submission = submitPass(directWorker->commandList.get());
    // Without a completed pass the images may hold no valid content, so neither new textures nor
    // replacement assignments may reach the map.
    if (submission != PassSubmission::Completed) {
        for (PassTexture& p : pass) p.drop("its GPU work could not be completed");
        assignments.clear();
    }
    if (submission == PassSubmission::CopiesInFlight) {
        // The copies may still run and their signal was never waited for: the textures, the
        // staging buffers and the semaphore are kept for the cache's life, and later passes
        // use a new semaphore.
        for (PassTexture& p : pass) abandonedTextures.push_back(std::move(p.texture));
        for (StagingBuffer& buffer : replacementUploadBuffers) abandonedBuffers.push_back(std::move(buffer));
        abandonedSemaphores.push_back(std::move(copyToDirectSemaphore));
        // The old semaphore may still be signalled by the running copies, so using it again could
        // let a later decode start before its own copies are done.
        copyToDirectSemaphore = directWorker->device->createCommandSemaphore();
    }
    replacementUploadBuffers.clear();

    {
        // The textures and their assignments go in under one hold of the lock, so a reader that
        // takes the same lock cannot see a new texture before its replacement is assigned.
        std::lock_guard<std::mutex> lock(textureMapMutex);
        for (PassTexture& p : pass) {
            if (!p.publish) continue;
            // Read into a local first, because the order in which call arguments are evaluated is
            // not fixed and the same call moves the pointer away.
            const uint64_t creationFrame = p.texture->creationFrame;
            textureMap.add(p.upload->hash, creationFrame, std::move(p.texture));
        }
        applyAssignments(assignments);
        textureMap.replacementMap.purge(textureMap.parkedTextures);
    }
    // What was dropped goes now, after the GPU finished with it and outside the locks.
    pass.clear();
    decrementLock();
}

// Works in two rounds so that one barrier call can serve all copies: the first creates the
// textures and fills their upload buffers, the second records the copies. The texture object is
// made before any check can fail, since the second round reads the byte count of dropped entries
// too.
void TextureCache::recordTMEMCopies(std::vector<PassTexture>& pass) {
    rhi::RenderDevice* device = copyWorker->device;
    rhi::RenderCommandList* list = copyWorker->commandList.get();
    std::vector<rhi::RenderTextureBarrier> copyBarriers;
    for (PassTexture& p : pass) {
        TextureUpload& upload = *p.upload;
        p.texture = std::make_unique<CachedTexture>();
        CachedTexture& texture = *p.texture;
        texture.creationFrame = upload.creationFrame;
        texture.format = rhi::RenderFormat::R8_UINT;
        texture.width = upload.width;
        texture.height = upload.height;
        texture.tlut = upload.tlut;
        texture.loadTile = upload.loadTile;
        texture.decodeTMEM = upload.decodeTMEM;
        // From here on the bytes belong to the cached texture, so the size is taken from there and
        // no longer from the upload.
        texture.bytesTMEM = std::move(upload.bytesTMEM);
        const uint32_t byteCount = uint32_t(texture.bytesTMEM.size());

        // True when growSlots could not make enough buffers. The textures with lower slots still
        // go ahead.
        if (p.slot >= tmemUploadBuffers.size()) {
            p.drop("no upload buffer could be made for it");
            continue;
        }
        // A request by hash alone brings no bytes, and a texture cannot have a width of zero. It
        // gets one texel, and no copy is recorded for it.
        texture.tmem = device->createTexture(rhi::RenderTextureDesc::Texture(rhi::RenderTextureDimension::TEXTURE_1D,
                                                                             std::max(byteCount, 1u), 1, 1, 1, 1,
                                                                             rhi::RenderFormat::R8_UINT));
        if (texture.tmem == nullptr) {
            p.drop("its TMEM texture could not be made");
            continue;
        }
        texture.tmem->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCounter++));
        if (byteCount > 0) {
            rhi::RenderBuffer* buffer = tmemUploadBuffers[p.slot].get();
            void* mapped = buffer->map();
            if (mapped == nullptr) {
                p.drop("its upload buffer could not be mapped");
                continue;
            }
            // The slot's buffer was made with TMEMBytes bytes, so an upload must not bring more
            // than that.
            std::memcpy(mapped, texture.bytesTMEM.data(), byteCount);
            buffer->unmap();
        }
        // Reached only when the texture exists and its buffer is filled, so the barrier list holds
        // no null texture.
        copyBarriers.push_back({texture.tmem.get(), rhi::RenderTextureLayout::COPY_DEST});
    }

    list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, copyBarriers.data(), uint32_t(copyBarriers.size()));
    for (PassTexture& p : pass) {
        const uint32_t byteCount = uint32_t(p.texture->bytesTMEM.size());
        if (p.publish && byteCount > 0) {
            // The TMEM image is copied as a single row, with its byte count as both the width and
            // the row length in the buffer.
            list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(p.texture->tmem.get()),
                                    rhi::RenderTextureCopyLocation::PlacedFootprint(
                                        tmemUploadBuffers[p.slot].get(), rhi::RenderFormat::R8_UINT, byteCount, 1, 1,
                                        byteCount));
        }
    }
}

// The scarcer resource sets the limit: room for 8 entries in the sets but only 6 records allows 6
// decodes. Without both fillers the unused entries of a set could not be filled, so nothing can be
// decoded.
size_t TextureCache::decodeCapacity() const {
    if (fillerTMEM == nullptr || fillerRGBA32 == nullptr || decodeRecords == nullptr) return 0;
    return std::min(decodeBatchSets.size() * TextureDecodeBatchSize, decodeRecordCapacity);
}

// Records the direct queue's work in three stages: barriers that make the copied TMEM readable and
// the outputs writable, the dispatches, and then the barriers that make the finished images
// readable. A texture that needs no decode takes part in the first stage only.
void TextureCache::recordDecodes(std::vector<PassTexture>& pass, rhi::RenderCommandList* list,
                                 std::vector<rhi::RenderTextureBarrier>& finalBarriers) {
    rhi::RenderDevice* device = directWorker->device;
    const bool canDecode = shaderLibrary->textureDecode != nullptr && shaderLibrary->textureDecodeLayout != nullptr;
    const size_t capacity = decodeCapacity();
    std::vector<rhi::RenderTextureBarrier> decodeBarriers;
    std::vector<PassTexture*> decodes;
    for (PassTexture& p : pass) {
        if (!p.publish) continue;
        CachedTexture& texture = *p.texture;
        decodeBarriers.push_back({texture.tmem.get(), rhi::RenderTextureLayout::SHADER_READ});
        if (!texture.decodeTMEM) continue;
        if (!canDecode) {
            p.drop("the decode pipeline is missing");
            continue;
        }
        // Counts the decodes accepted so far, not the pass's textures, so requests that need no
        // decode use up no room.
        if (decodes.size() >= capacity) {
            p.drop("no descriptor set could be made for its decode");
            continue;
        }
        texture.texture = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            texture.width, texture.height, 1, rhi::RenderFormat::R8G8B8A8_UNORM,
            rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS));
        if (texture.texture == nullptr) {
            p.drop("its RGBA32 texture could not be made");
            continue;
        }
        texture.format = rhi::RenderFormat::R8G8B8A8_UNORM;
        texture.texture->setName("Texture Cache RGBA32 #" + std::to_string(rgba32TextureCounter++));
        decodeBarriers.push_back({texture.texture.get(), rhi::RenderTextureLayout::GENERAL});
        // At most 16384 × 16384 texels (the device refuses more): 2^22 groups.
        const uint32_t groups = ((texture.width + 7) / 8) * ((texture.height + 7) / 8);
        // Rounds the group count up to a power of two and keeps its exponent. A 40 by 40 texture
        // has 5 * 5 = 25 groups, and the bit width of 24 is 5, so it is dispatched as 32. A single
        // group gives exponent 0.
        p.decodeGroupsLog2 = uint32_t(std::bit_width(std::max(groups, 1u) - 1));
        decodes.push_back(&p);
    }
    // Brings equal group counts together so that they can share a dispatch. Being stable, the sort
    // keeps request order within a group count.
    std::stable_sort(decodes.begin(), decodes.end(), [](const PassTexture* a, const PassTexture* b) {
        return a->decodeGroupsLog2 < b->decodeGroupsLog2;
    });
    // Must follow the sort, because records and descriptor entries are stored by sorted position.
    // If it fails, all decodes of the pass are dropped, while textures that need none can still be
    // published.
    if (!decodes.empty() && !writeDecodeBatches(decodes)) {
        for (PassTexture* p : decodes) p->drop("its decode could not be recorded");
        decodes.clear();
    }
    if (!decodes.empty() && !fillersInLayout) {
        decodeBarriers.push_back({fillerTMEM.get(), rhi::RenderTextureLayout::SHADER_READ});
        decodeBarriers.push_back({fillerRGBA32.get(), rhi::RenderTextureLayout::GENERAL});
        fillersInLayout = true;
    }

    // A texture dropped here keeps the barriers noted above: its copy is recorded already, and
    // it is released only after the GPU finished the pass.
    list->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr, 0,
                   decodeBarriers.data(), uint32_t(decodeBarriers.size()));
    if (!decodes.empty()) {
        list->setPipeline(shaderLibrary->textureDecode.get());
        list->setComputePipelineLayout(shaderLibrary->textureDecodeLayout.get());
    }
    for (size_t first = 0; first < decodes.size(); first += TextureDecodeBatchSize) {
        // Batches are cut from the sorted list at fixed intervals, the same way as in
        // writeDecodeBatches, so the set with this number holds exactly these textures.
        list->setComputeDescriptorSet(decodeBatchSets[first / TextureDecodeBatchSize]->get(), 0);
        const size_t end = std::min(decodes.size(), first + TextureDecodeBatchSize);
        // One dispatch per run of tiles with the same rounded group count, one tile per z.
        for (size_t run = first; run < end;) {
            const uint32_t groupsLog2 = decodes[run]->decodeGroupsLog2;
            size_t runEnd = run + 1;
            while (runEnd < end && decodes[runEnd]->decodeGroupsLog2 == groupsLog2) runEnd++;
            const uint32_t groups = 1u << groupsLog2;
            TextureDecodeBatchCB constants;
            // Records are numbered across the whole pass but descriptor entries start at zero in
            // each set. If a batch held 4 entries, a run starting at position 6 would have record
            // 6 and entry 2.
            constants.firstRecord = uint32_t(run);
            constants.firstEntry = uint32_t(run - first);
            // A large count is folded into rows to keep x within the limit: with a limit of 1024,
            // 4096 groups become 1024 by 4. The division in the dispatch leaves no remainder only
            // while the limit is a power of two.
            constants.dispatchWidth = std::min(groups, TextureDecodeMaxDispatchWidth);
            list->setComputePushConstants(0, &constants);
            list->dispatch(constants.dispatchWidth, groups / constants.dispatchWidth, uint32_t(runEnd - run));
            run = runEnd;
        }
    }
    // Joins the decoded images to the barriers that the caller collected for stream results and
    // replacements, so one call after the last dispatch makes all of them readable.
    for (PassTexture* p : decodes) {
        finalBarriers.push_back({p->texture->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
    }
    if (!finalBarriers.empty()) {
        list->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr, 0,
                       finalBarriers.data(), uint32_t(finalBarriers.size()));
    }
}

// Fills the record buffer and then the descriptor sets. Mapping is the only step that reports
// failure, and it comes before any descriptor is changed. The caller must have kept the number of
// decodes within decodeCapacity.
bool TextureCache::writeDecodeBatches(const std::vector<PassTexture*>& decodes) {
    auto* records = static_cast<TextureDecodeRecord*>(decodeRecords->map());
    if (records == nullptr) return false;
    for (size_t i = 0; i < decodes.size(); ++i) {
        const CachedTexture& texture = *decodes[i]->texture;
        const LoadTile& tile = texture.loadTile;
        // Built in ordinary memory and copied whole, so the mapped buffer is only written to and
        // never read.
        TextureDecodeRecord record;
        record.tile.resolution[0] = texture.width;
        record.tile.resolution[1] = texture.height;
        record.tile.fmt = tile.fmt;
        record.tile.siz = tile.siz;
        // tmem and line count 64-bit words while the record holds bytes: tmem 256 becomes byte
        // address 2048.
        record.tile.address = uint32_t(tile.tmem) * 8;
        record.tile.stride = uint32_t(tile.line) * 8;
        record.tile.tlut = uint32_t(texture.tlut);
        record.tile.palette = tile.palette;
        // Rounded up so that a partly covered group counts: a width of 20 gives 3. Unlike the
        // dispatch size, this is not raised to a power of two.
        record.groupsX = (texture.width + 7) / 8;
        std::memcpy(&records[i], &record, sizeof(record));
    }
    decodeRecords->unmap();

    for (size_t first = 0; first < decodes.size(); first += TextureDecodeBatchSize) {
        const size_t batch = first / TextureDecodeBatchSize;
        // The last batch may be partial: 10 decodes in batches of 4 would give 4, 4 and 2.
        const uint32_t count = uint32_t(std::min<size_t>(decodes.size() - first, TextureDecodeBatchSize));
        TextureDecodeDescriptorSet& set = *decodeBatchSets[batch];
        rhi::RenderDescriptorSet* descriptors = set.get();
        for (uint32_t r = 0; r < count; ++r) {
            const CachedTexture& texture = *decodes[first + r]->texture;
            descriptors->setTexture(set.tmemIndex + r, texture.tmem.get(), rhi::RenderTextureLayout::SHADER_READ);
            descriptors->setTexture(set.rgba32Index + r, texture.texture.get(), rhi::RenderTextureLayout::GENERAL);
        }
        // Entries beyond the batch are never read, but each must name a live texture when
        // the set is bound: a new set's have never been written, and an older pass's may
        // name textures evicted since.
        uint32_t& toClear = batchEntriesToClear[batch];
        // toClear is the number of entries that may still name old textures. If the set last held
        // 7 and now holds 3, entries 3 to 6 get the fillers. When count is the larger number, the
        // loop does nothing.
        for (uint32_t r = count; r < std::max(toClear, count); ++r) {
            descriptors->setTexture(set.tmemIndex + r, fillerTMEM.get(), rhi::RenderTextureLayout::SHADER_READ);
            descriptors->setTexture(set.rgba32Index + r, fillerRGBA32.get(), rhi::RenderTextureLayout::GENERAL);
        }
        // A set that this pass leaves unused keeps its old count, so its entries are still
        // replaced when it is next used.
        toClear = count;
        // Set again each time, since growSlots may have put a new record buffer in place of the
        // one named before.
        descriptors->setBuffer(set.recordsIndex, decodeRecords.get(), 0, nullptr, nullptr);
    }
    return true;
}

// Submits the copies, which signal the semaphore, then the decodes, which wait for it and signal
// the fence. Completed means the fence was reached. CopiesInFlight means that the copies were
// accepted but the decodes were not, so nothing will wait for the copies. Failed covers the other
// cases.
TextureCache::PassSubmission TextureCache::submitPass(rhi::RenderCommandList* directList) {
    rhi::RenderCommandList* copyList = copyWorker->commandList.get();
    copyList->end();
    const rhi::RenderCommandList* copyLists[] = {copyList};
    rhi::RenderCommandSemaphore* semaphores[] = {copyToDirectSemaphore.get()};
    const rhi::RenderQueueResult copied =
        copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, semaphores, 1, nullptr);
    // Ended before the copy result is checked, so that the list is closed on every path and can be
    // begun again by the next pass.
    directList->end();
    if (copied != rhi::RenderQueueResult::SUCCESS) {
        // Not submitted, or the device is lost: nothing of the pass runs. The direct list
        // would wait for a signal that never comes, so it is not submitted either.
        return PassSubmission::Failed;
    }
    const rhi::RenderCommandList* directLists[] = {directList};
    const rhi::RenderQueueResult decoded = directWorker->commandQueue->executeCommandLists(
        directLists, 1, semaphores, 1, nullptr, 0, directWorker->commandFence.get());
    if (decoded == rhi::RenderQueueResult::FAILED) {
        return PassSubmission::CopiesInFlight;
    }
    // Unlike a plain failure, a lost device runs nothing further, so the resources need not be set
    // aside for copies still running.
    if (decoded == rhi::RenderQueueResult::DEVICE_LOST) {
        return PassSubmission::Failed;
    }
    // Blocks this thread until the decodes are done. Since those waited for the copy semaphore,
    // the fence covers the copies as well, and the upload buffers can be written again.
    const rhi::RenderQueueResult waited =
        directWorker->commandQueue->waitForCommandFence(directWorker->commandFence.get());
    return waited == rhi::RenderQueueResult::SUCCESS ? PassSubmission::Completed : PassSubmission::Failed;
}

} // namespace RO64
