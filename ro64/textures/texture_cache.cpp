/*
 * Sets the texture cache up, shuts it down and serves the calls that other threads make on it. The
 * constructor makes the GPU objects first and starts threads only when they all exist; the
 * destructor joins the threads before it releases those objects. Lookups, eviction and memory
 * figures hold textureMapMutex for one call and pass through to textureMap. Upload requests are
 * copied into uploadQueue under uploadQueueMutex for the texture thread, and waitForUploads sleeps
 * until that queue is empty.
 */
#include "ro64/textures/texture_cache.h"

#include <cstdio>

#include "ro64/common/rdp/tmem_size.h"
#include "ro64/shaders/descriptor_sets/texture_decode_descriptor_set.h"

namespace RO64 {

TextureCache::TextureCache(RenderWorker* directWorker_, RenderWorker* copyWorker_, uint32_t streamThreadCount_,
                           const ShaderLibrary* shaderLibrary_)
    : directWorker(directWorker_), copyWorker(copyWorker_), streamThreadCount(streamThreadCount_),
      shaderLibrary(shaderLibrary_) {
    // Returning here leaves the GPU objects null and textureThread unstarted. valid() then reports
    // false, queueTextureUpload refuses requests, and the destructor skips the join.
    if (!directWorker->valid() || !copyWorker->valid()) {
        return;
    }
    copyCommandList = copyWorker->commandQueue->createCommandList();
    copyFence = copyWorker->device->createCommandFence();
    copyToDirectSemaphore = directWorker->device->createCommandSemaphore();
    rhi::RenderPoolDesc poolDesc;
    poolDesc.heapType = rhi::RenderHeapType::UPLOAD;
    poolDesc.useLinearAlgorithm = true;
    poolDesc.allowOnlyBuffers = true;
    uploadPool = directWorker->device->createPool(poolDesc);
    if (!valid()) {
        return; // no thread: requests are refused, and the owner fails its set-up
    }

    // Set before the thread starts, so that a destructor running at once still stops it.
    textureThreadRunning = true;
    textureThread = std::thread(&TextureCache::textureThreadLoop, this);
    startStreamThreads(streamThreadCount);
}

TextureCache::~TextureCache() {
    // Stream threads produce results that the texture thread applies, so they are drained and
    // joined first. Once the texture thread is joined too, neither kind of thread can touch
    // streamResults or the GPU objects released below.
    waitForStreams(true);
    {
        // running is atomic, yet it changes under streamMutex: a thread that tests it with the
        // mutex held cannot slip into its wait between the change and the notification.
        std::lock_guard<std::mutex> lock(streamMutex);
        for (const std::unique_ptr<StreamWorker>& worker : streamWorkers) worker->running = false;
    }
    streamChanged.notify_all();
    streamWorkers.clear(); // joins each thread
    if (textureThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            textureThreadRunning = false;
        }
        uploadQueueChanged.notify_all();
        textureThread.join();
    }
    streamResults.clear();
    fillerRGBA32.reset();
    fillerTMEM.reset();
    decodeRecords.reset();
    decodeBatchSets.clear();
    tmemUploadBuffers.clear();
    uploadPool.reset();
    copyToDirectSemaphore.reset();
    copyFence.reset();
    copyCommandList.reset();
}

bool TextureCache::valid() const {
    return copyCommandList != nullptr && copyFence != nullptr && copyToDirectSemaphore != nullptr &&
           uploadPool != nullptr;
}

bool TextureCache::useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex, float2& textureScale,
                              float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps,
                              bool& shiftedByHalf) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.use(hash, frame, textureIndex, textureScale, textureDimensions, textureReplaced, hasMipmaps,
                          shiftedByHalf);
}

// Dropping the other results does not make this a mere query: the texture still moves to the front
// of the use order, which postpones its eviction.
bool TextureCache::useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex) {
    float2 scale;
    float3 dimensions;
    bool replaced = false;
    bool mipmaps = false;
    bool shifted = false;
    return useTexture(hash, frame, textureIndex, scale, dimensions, replaced, mipmaps, shifted);
}

// The pointer stays usable after the mutex is released because eviction moves a texture into
// parkedTextures instead of deleting it. A free index holds null, so it needs no test of its own.
CachedTexture* TextureCache::getTexture(uint32_t textureIndex) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureIndex < textureMap.indexCount() ? textureMap.textures[textureIndex].get() : nullptr;
}

void TextureCache::incrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    lockCounter++;
}

void TextureCache::decrementLock() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    // The comparison sees the count before the decrement: going from 2 to 1 leaves the parked
    // textures alone, going from 1 to 0 deletes them.
    if (lockCounter-- == 1) {
        textureMap.parkedTextures.clear();
    }
}

bool TextureCache::evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.evict(currentFrame, evictedHashes);
}

bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    return textureMap.replacementMap.hasReplacement(hash);
}

void TextureCache::getMemoryStats(uint64_t& used, uint64_t& cached, uint64_t& limit) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    used = textureMap.replacementMap.usedBytes;
    cached = textureMap.replacementMap.cachedBytes;
    limit = textureMap.replacementMap.memoryLimit;
}

void TextureCache::setMemoryLimit(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    textureMap.replacementMap.memoryLimit = bytes;
}

void TextureCache::queueTextureUpload(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                                      uint32_t width, uint32_t height, int32_t tlut, const LoadTile& tile,
                                      bool decodeTMEM) {
    // With no texture thread to empty the queue, a request put there would keep waitForUploads
    // blocked for good.
    if (!textureThread.joinable()) {
        std::fprintf(stderr, "Texture cache: request %016llx dropped: the cache could not be set up.\n",
                     static_cast<unsigned long long>(hash));
        return;
    }
    if (byteCount < 0 || uint32_t(byteCount) > TMEMBytes) {
        std::fprintf(stderr, "Texture cache: request %016llx carries %d TMEM bytes and is dropped.\n",
                     static_cast<unsigned long long>(hash), byteCount);
        return;
    }
    TextureUpload upload;
    upload.hash = hash;
    upload.creationFrame = creationFrame;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = tile;
    // The request owns a copy, so the caller may reuse its buffer as soon as the call returns.
    // Null bytes or a count of 0 leave bytesTMEM empty, which marks a request by hash alone.
    if (bytes != nullptr && byteCount > 0) {
        upload.bytesTMEM.assign(bytes, bytes + byteCount);
    }
    upload.decodeTMEM = decodeTMEM;
    {
        // The copy of the TMEM bytes is finished by now, so the lock covers just a move into the
        // queue.
        std::lock_guard<std::mutex> lock(uploadQueueMutex);
        uploadQueue.push_back(std::move(upload));
    }
    uploadQueueChanged.notify_all();
}

void TextureCache::waitForUploads() {
    std::unique_lock<std::mutex> lock(uploadQueueMutex);
    // Empty means built and not merely taken, since a request stays queued until its pass ends.
    // Requests that other threads add in the meantime prolong the wait.
    uploadQueueFinished.wait(lock, [this] { return uploadQueue.empty(); });
}

} // namespace RO64
