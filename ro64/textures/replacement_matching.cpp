// Replacement matching: each cached texture looked up in the loaded packs, and the matches of
// a texture-thread pass resolved into assignments: an image already loaded, one loaded on the
// spot, or a low-mip placeholder while the stream threads bring the full image.
#include "ro64/textures/texture_cache.h"

#include <array>

#include "ro64/common/rdp/tmem_size.h"
#include "ro64/textures/replacement_image_loader.h"
#include "ro64/textures/tmem_hash.h"

namespace RO64 {

namespace {

constexpr uint32_t HashVersionCount = CurrentTMEMHashVersion + 1;

} // namespace

void TextureCache::findReplacements(uint64_t hash, uint32_t width, uint32_t height, int32_t tlut,
                                    const LoadTile& tile, const std::vector<uint8_t>& bytesTMEM, bool decodeTMEM,
                                    std::vector<QueuedMatch>& matches, uint64_t onlyHash) {
    const ReplacementTextureMap& replacements = textureMap.replacementMap;
    // One hash per version in use. Only a decoded tile can be hashed again; any other
    // request is matched by the hash it came with.
    std::array<uint64_t, HashVersionCount> hashes{};
    std::array<bool, HashVersionCount> inUse{};
    const bool rehash = decodeTMEM && bytesTMEM.size() == TMEMBytes;
    for (const uint32_t version : replacements.hashVersions) {
        if (version >= HashVersionCount) continue;
        inUse[version] = true;
        hashes[version] = rehash && version < CurrentTMEMHashVersion
                              ? computeTMEMHash(TMEMImage(bytesTMEM.data(), TMEMBytes), tile, uint16_t(width),
                                                uint16_t(height), tlut, version)
                              : hash;
    }
    for (size_t pack = replacements.resolvedPathMaps.size(); pack-- > 0;) {
        const uint32_t version = pack < replacements.packHashVersions.size() ? replacements.packHashVersions[pack] : 0;
        if (version >= HashVersionCount || !inUse[version] || (onlyHash != 0 && onlyHash != hashes[version])) {
            continue;
        }
        const auto found = replacements.resolvedPathMaps[pack].find(hashes[version]);
        if (found != replacements.resolvedPathMaps[pack].end()) {
            matches.push_back({found->second, hash, replacements.loadGeneration});
            return;
        }
    }
}

void TextureCache::checkReplacements(bool clearPending, uint64_t onlyHash) {
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        if (clearPending) {
            pendingReplacementChecks.clear();
        }
        for (uint32_t index = 0; index < textureMap.indexCount(); ++index) {
            const CachedTexture* texture = textureMap.textures[index].get();
            if (texture == nullptr) continue;
            findReplacements(textureMap.hashes[index], texture->width, texture->height, texture->tlut,
                             texture->loadTile, texture->bytesTMEM, texture->decodeTMEM, pendingReplacementChecks,
                             onlyHash);
        }
    }
    uploadQueueChanged.notify_all();
}

void TextureCache::findPassReplacements(const std::vector<PassTexture>& pass, std::vector<QueuedMatch>& matches) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    for (const PassTexture& p : pass) {
        if (!p.publish) continue;
        const CachedTexture& texture = *p.texture;
        findReplacements(p.upload->hash, texture.width, texture.height, texture.tlut, texture.loadTile,
                         texture.bytesTMEM, texture.decodeTMEM, matches, 0);
    }
}

void TextureCache::resolveMatches(const std::vector<QueuedMatch>& matches,
                                  std::vector<ReplacementAssignment>& assignments,
                                  std::vector<rhi::RenderTextureBarrier>& finalBarriers) {
    ReplacementTextureMap& replacements = textureMap.replacementMap;
    std::vector<StreamRequest> requests;
    std::vector<uint8_t> bytes;
    for (const QueuedMatch& queued : matches) {
        const ReplacementMatch& m = queued.match;
        // Assigned to the texture that was matched, by its key in the table: for a pack of an
        // older hash version the entry's hash is not that key.
        ReplacementAssignment assignment{queued.textureHash, nullptr, m.shift, true, false, m.fileSystemIndex,
                                         m.relativePath};
        std::shared_ptr<const FileSystem> fileSystem;
        {
            std::lock_guard<std::mutex> lock(textureMapMutex);
            // A match of packs since unloaded names a pack index that may now be another pack.
            const size_t pack = size_t(m.fileSystemIndex);
            if (queued.loadGeneration != replacements.loadGeneration || pack >= replacements.fileSystems.size() ||
                pack >= replacements.requestedPaths.size() || pack >= replacements.waitingMatches.size()) {
                continue;
            }
            // Every full image is referenced by the indices that show it; for an image that
            // cannot be trimmed (a preloaded one) the reference counts nothing.
            if (CachedTexture* loaded = replacements.find(m.fileSystemIndex, m.relativePath)) {
                assignment.texture = loaded;
                assignments.push_back(std::move(assignment));
                continue;
            }
            if (m.operation == ReplacementOperation::Stream) {
                const auto lowMip = replacements.lowMipTextures.find(m.relativePath);
                if (lowMip != replacements.lowMipTextures.end() && !lowMip->second.transitioned) {
                    finalBarriers.push_back(
                        {lowMip->second.texture->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
                    lowMip->second.transitioned = true;
                }
                if (replacements.requestedPaths[m.fileSystemIndex].insert(m.relativePath).second) {
                    requests.push_back({m.fileSystemIndex, m.relativePath, false, queued.loadGeneration,
                                        replacements.fileSystems[m.fileSystemIndex]});
                }
                replacements.waitingMatches[m.fileSystemIndex].emplace(m.relativePath, queued);
                if (lowMip != replacements.lowMipTextures.end()) {
                    assignment.texture = lowMip->second.texture.get();
                    assignment.referenced = false;
                    assignment.placeholder = true;
                    assignments.push_back(std::move(assignment));
                }
                continue;
            }
            fileSystem = replacements.fileSystems[m.fileSystemIndex];
        }

        // Any other operation loads the image now, outside the lock; its copy runs with the pass's.
        if (fileSystem == nullptr || !fileSystem->load(m.relativePath, bytes)) {
            continue;
        }
        StagingBuffer& staging = replacementUploadBuffers.emplace_back();
        std::unique_ptr<CachedTexture> image =
            loadTextureFromBytes(copyWorker->device, copyWorker->commandList.get(), bytes, staging);
        if (image == nullptr) {
            continue;
        }
        finalBarriers.push_back({image->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
        std::lock_guard<std::mutex> lock(textureMapMutex);
        if (queued.loadGeneration != replacements.loadGeneration) {
            // Unloaded meanwhile: parked, it lives until the pass's copies have run.
            textureMap.parkedTextures.push_back(std::move(image));
            continue;
        }
        // A preloaded image is kept for the life of the packs, not trimmed while shown.
        const bool evictable = m.operation != ReplacementOperation::Preload;
        assignment.texture =
            textureMap.addReplacementImage(std::move(image), m.fileSystemIndex, m.relativePath, evictable);
        assignments.push_back(std::move(assignment));
    }
    pushStreamRequests(requests);
}

void TextureCache::applyAssignments(const std::vector<ReplacementAssignment>& assignments) {
    const ReplacementTextureMap& replacements = textureMap.replacementMap;
    for (const ReplacementAssignment& a : assignments) {
        // An image that left the map since (the packs were cleared, or another image of its
        // path took its place) is parked and must not be shown.
        const auto lowMip = replacements.lowMipTextures.find(a.relativePath);
        const CachedTexture* current =
            a.placeholder ? (lowMip != replacements.lowMipTextures.end() ? lowMip->second.texture.get() : nullptr)
                          : replacements.find(a.fileSystemIndex, a.relativePath);
        if (current == a.texture) {
            textureMap.setReplacement(a.hash, a.texture, a.shift == ReplacementShift::Half, a.referenced);
        }
    }
}

void TextureCache::clearReplacements() {
    std::lock_guard<std::mutex> operation(replacementOperationMutex);
    unloadReplacements();
}

void TextureCache::unloadReplacements() {
    waitForStreams(true);
    {
        std::lock_guard<std::mutex> lock(streamStatsMutex);
        streamLoadTimeTotal = 0;
        streamLoadCount = 0;
    }
    std::vector<StreamResult> untaken;
    {
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        untaken = std::move(streamResults);
        streamResults.clear();
    }
    // A waiter for replacement work that is no longer there has nothing left to wait for.
    uploadQueueFinished.notify_all();
    untaken.clear(); // their copies have run
    std::lock_guard<std::mutex> lock(textureMapMutex);
    textureMap.dropReplacements();
    textureMap.replacementMap.clear(textureMap.parkedTextures);
}

void TextureCache::waitForReplacements() {
    if (!textureThread.joinable()) {
        return;
    }
    std::unique_lock<std::mutex> lock(uploadQueueMutex);
    // Work not yet taken goes with the next pass; otherwise the pass under way, if any. Work
    // that another thread drops before a pass takes it (a clear, or a load that checks every
    // texture anew) starts no pass: the wait also ends once no work is left and no pass runs.
    const auto untaken = [this] { return !pendingReplacementChecks.empty() || !streamResults.empty(); };
    const uint64_t target = untaken() ? passesStarted + 1 : passesStarted;
    uploadQueueFinished.wait(
        lock, [&] { return passesFinished >= target || (!untaken() && passesFinished == passesStarted); });
}

} // namespace RO64
