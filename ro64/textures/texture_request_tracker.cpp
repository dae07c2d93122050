/*
 * Turns the textures that a frame uses into hashes and queues an upload when a hash is first seen.
 * The three request methods share one set of hashes, and a hash stays there until it is reported
 * as evicted, so a repeated request queues nothing. The dump hook, when set, is told of tile and
 * region requests whether or not they were queued.
 */
#include "ro64/textures/texture_request_tracker.h"

namespace RO64 {

namespace {

// Dumps are images: a region without a usable size has nothing to show.
constexpr uint16_t largestDumpSide = 4096;

} // namespace

uint64_t TextureRequestTracker::requestTileTexture(TMEMImage tmem, const LoadTile& tile, TextureUploadQueue& cache,
                                                   uint64_t creationFrame, uint16_t width, uint16_t height,
                                                   int32_t tlut) {
    const uint64_t hash = computeTMEMHash(tmem, tile, width, height, tlut, CurrentTMEMHashVersion);
    if (markRequested(hash))
        cache.queueTextureUpload(hash, creationFrame, tmem.data(), int32_t(tmem.size()), width, height, tlut, tile,
                                 true);
    if (dumpHook_ != nullptr) dumpHook_->dumpTexture(hash, tile, width, height, tlut, true);
    return hash;
}

uint64_t TextureRequestTracker::requestTMEMRegionTexture(TMEMImage tmem, const LoadTile& tile,
                                                         TextureUploadQueue& cache, uint64_t creationFrame,
                                                         uint16_t offset, uint16_t byteCount, uint16_t width,
                                                         uint16_t height, int32_t tlut) {
    // Only the bytes in the range enter the hash. Two requests for the same bytes with different
    // sizes share one hash, and the upload carries the size of the first.
    const uint64_t hash = computeTMEMRegionHash(tmem, offset, byteCount);
    if (markRequested(hash))
        cache.queueTextureUpload(hash, creationFrame, tmem.data(), int32_t(tmem.size()), width, height, 0,
                                 LoadTile{}, false);
    // This limits dumps alone, as the upload is queued at whatever size was given. A 4096 by 1
    // region passes and a 0 by 16 one does not.
    const bool drawable = width >= 1 && height >= 1 && width <= largestDumpSide && height <= largestDumpSide;
    if (dumpHook_ != nullptr && drawable) dumpHook_->dumpTexture(hash, tile, width, height, tlut, false);
    return hash;
}

void TextureRequestTracker::requestTextureByHash(TextureUploadQueue& cache, uint64_t creationFrame, uint16_t width,
                                                 uint16_t height, uint64_t hash) {
    if (markRequested(hash))
        cache.queueTextureUpload(hash, creationFrame, nullptr, 0, width, height, 0, LoadTile{}, false);
}

void TextureRequestTracker::forgetEvictedTextures(std::span<const uint64_t> hashes) {
    for (const uint64_t hash : hashes) requestedHashes_.erase(hash);
}

} // namespace RO64
