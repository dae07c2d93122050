// Replacement streaming: the "RO64 Stream" threads read and decode images off the texture
// thread, newest request first, and the texture thread takes their results into the
// replacement map and serves the matches that waited for them.
#include "ro64/textures/texture_cache.h"

#include <algorithm>
#include <cstdio>

#include "ro64/common/system/steady_clock.h"
#include "ro64/common/system/thread_control.h"
#include "ro64/textures/replacement_image_loader.h"

namespace RO64 {

void TextureCache::startStreamThreads(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        auto worker = std::make_unique<StreamWorker>(directWorker->device);
        if (!worker->worker.valid()) {
            std::fprintf(stderr, "Texture cache: the device could not make the queue of a stream thread.\n");
            continue;
        }
        streamWorkers.push_back(std::move(worker));
    }
    // Counted before the threads start, so that waitForStreams waits for all of them.
    activeStreamThreads = int32_t(streamWorkers.size());
    for (const std::unique_ptr<StreamWorker>& worker : streamWorkers) {
        worker->thread = std::thread(&TextureCache::streamThreadLoop, this, std::ref(*worker));
    }
}

namespace {

// What a stream thread keeps between requests: its file buffer and its staging buffer are
// reused while they stay below this, and given back after a larger image.
constexpr uint64_t KeptStreamBytes = 64 << 20;

} // namespace

void TextureCache::streamThreadLoop(StreamWorker& stream) {
    setCurrentThreadName("RO64 Stream");
    setCurrentThreadPriority(ThreadPriority::BelowNormal);
    std::vector<uint8_t> bytes; // reused by every request
    RenderWorker& worker = stream.worker;
    while (stream.running) {
        StreamRequest request;
        bool taken = false;
        {
            std::unique_lock<std::mutex> lock(streamMutex);
            activeStreamThreads--;
            streamIdle.notify_all();
            streamChanged.wait(lock, [&] { return !stream.running || !streamRequests.empty(); });
            activeStreamThreads++;
            if (!streamRequests.empty()) {
                request = std::move(streamRequests.back());
                streamRequests.pop_back();
                taken = true;
            }
        }
        if (!taken) continue;

        // The file's stated size (its bytes only ever come to less) is held from the read until
        // the decoded image has gone to the GPU.
        std::unique_ptr<CachedTexture> image;
        {
            const uint64_t stated = std::min<uint64_t>(request.fileSystem->getSize(request.relativePath),
                                                       MaxPackFileBytes);
            const StreamByteClaim claim(streamBytes, stated);
            const uint64_t start = steadyClockNow();
            const bool read = request.fileSystem->load(request.relativePath, bytes);
            {
                std::lock_guard<std::mutex> lock(streamStatsMutex);
                streamLoadTimeTotal += steadyClockNow() - start;
                streamLoadCount++;
            }
            // A file that cannot be read or decoded drops the request: its matches keep their
            // placeholder until the packs are cleared.
            if (read) {
                worker.commandList->begin();
                image = loadTextureFromBytes(worker.device, worker.commandList.get(), bytes, stream.uploadBuffer);
                worker.commandList->end();
                if (image != nullptr) {
                    worker.execute();
                    worker.wait();
                }
            }
            if (bytes.capacity() > KeptStreamBytes) bytes = std::vector<uint8_t>();
            if (stream.uploadBuffer.capacity > KeptStreamBytes) stream.uploadBuffer = {};
        }
        if (image == nullptr) continue;
        {
            std::lock_guard<std::mutex> lock(uploadQueueMutex);
            streamResults.push_back({std::move(image), request.fileSystemIndex, std::move(request.relativePath),
                                     request.preloaded, request.loadGeneration});
        }
        uploadQueueChanged.notify_all();
    }
}

void TextureCache::pushStreamRequests(std::vector<StreamRequest>& requests) {
    if (requests.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(streamMutex);
        for (StreamRequest& request : requests) streamRequests.push_back(std::move(request));
    }
    requests.clear();
    streamChanged.notify_all();
}

void TextureCache::waitForStreams(bool clearQueue) {
    std::unique_lock<std::mutex> lock(streamMutex);
    // Without stream threads nothing would ever take a request.
    if (clearQueue || streamWorkers.empty()) {
        streamRequests.clear();
    }
    streamIdle.wait(lock, [this] { return streamRequests.empty() && activeStreamThreads <= 0; });
}

uint64_t TextureCache::getAverageStreamLoadTime() {
    std::lock_guard<std::mutex> lock(streamStatsMutex);
    return streamLoadCount == 0 ? 0 : streamLoadTimeTotal / streamLoadCount / 1000;
}

void TextureCache::absorbStreamResults(std::vector<StreamResult>& results, std::vector<QueuedMatch>& matches,
                                       std::vector<rhi::RenderTextureBarrier>& finalBarriers) {
    if (results.empty()) {
        return;
    }
    std::lock_guard<std::mutex> lock(textureMapMutex);
    ReplacementTextureMap& replacements = textureMap.replacementMap;
    for (StreamResult& result : results) {
        const size_t pack = size_t(result.fileSystemIndex);
        if (result.loadGeneration != replacements.loadGeneration || pack >= replacements.waitingMatches.size()) {
            // Its packs were unloaded: its copy has run, and nothing may show it.
            textureMap.parkedTextures.push_back(std::move(result.texture));
            continue;
        }
        // A preloaded image stays for the life of the packs; a streamed one may be trimmed
        // once no texture shows it.
        CachedTexture* image = textureMap.addReplacementImage(std::move(result.texture), result.fileSystemIndex,
                                                              result.relativePath, !result.preloaded);
        finalBarriers.push_back({image->texture.get(), rhi::RenderTextureLayout::SHADER_READ});
        WaitingMatchMap& waiting = replacements.waitingMatches[pack];
        const auto [first, last] = waiting.equal_range(result.relativePath);
        for (auto it = first; it != last; ++it) matches.push_back(it->second);
        waiting.erase(first, last);
    }
}

} // namespace RO64
