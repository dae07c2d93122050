// The texture cache: every GPU texture made from the game's TMEM, built on its own thread
// ("RO64 Texture") from queued requests, published under a small stable index, evicted when
// the game stops using it, and kept alive while any thread holds a texture lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/textures/texture_cache_map.h"
#include "ro64/textures/texture_replacement_lookup.h"
#include "ro64/textures/texture_upload_queue.h"

namespace RO64 {

class ShaderLibrary;
class TextureDrawDescriptorSet;

// One queued request.
struct TextureUpload {
    uint64_t hash = 0;
    uint64_t creationFrame = 0;
    uint32_t width = 0; // texels that the game samples
    uint32_t height = 0;
    int32_t tlut = 0;
    LoadTile loadTile;
    std::vector<uint8_t> bytesTMEM; // at most 4096; empty for a request by hash alone
    bool decodeTMEM = false;        // decode the bytes into an RGBA32 texture
};

// One object per renderer. The workers ("Texture Direct" on the graphics queue, "Texture
// Copy" on the copy queue) and the shader library are lent by the owner and outlive the cache.
//
// Locks, always taken with textureMapMutex outside when nested: textureMapMutex guards the
// table and the lock count; uploadQueueMutex the request queue; uploadPoolMutex the creation
// of upload buffers; streamMutex and streamStatsMutex the replacement stream threads' queue
// and timings. The texture thread holds at most one of them at a time and none while the GPU
// works, so requesters never wait for the GPU.
class TextureCache final : public TextureUploadQueue, public TextureReplacementLookup {
public:
    // Creates the synchronous-upload list and fence, the semaphore between the copy and the
    // direct submissions and the upload pool, then starts the texture thread. streamThreadCount
    // is the number of replacement stream threads that streaming starts. When the device could
    // not make one of the objects, valid() is false and the owner fails its set-up.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                 const ShaderLibrary* shaderLibrary);
    // Stops the texture thread after the pass it has taken, then releases the GPU objects
    // and every texture, parked or not.
    ~TextureCache() override;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    bool valid() const;

    // The texture published under hash, moved to the front of the use order with frame: its
    // index, scale and dimensions, and its replacement's state. False (index 0) when the hash
    // is not in the table, also while its request is still being built.
    bool useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex, float2& textureScale,
                    float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf);
    bool useTexture(uint64_t hash, uint64_t frame, uint32_t& textureIndex);
    // The texture at an index from useTexture; null for a free index or one outside the table.
    // Stays alive while the caller holds a texture lock.
    CachedTexture* getTexture(uint32_t textureIndex);

    // Locks nest by count, from any thread. Textures evicted or trimmed while a lock is held
    // are parked and deleted when the last lock is released.
    void incrementLock();
    void decrementLock();
    // Evicts what has been idle for as many frames as it was in use (8 to 128); true when a
    // hash went. The caller passes a frame counter that never goes down.
    bool evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes);
    // Whether a loaded pack has a replacement for hash.
    bool hasReplacement(uint64_t hash) override;
    void getMemoryStats(uint64_t& used, uint64_t& cached, uint64_t& limit);
    // The bytes of loaded replacement images beyond which unreferenced ones are trimmed.
    void setMemoryLimit(uint64_t bytes);

    // Queues a request for the texture thread and returns without waiting. A request carries
    // at most 4096 bytes, the size of TMEM; one with more (or a negative count) is a caller's
    // fault and is dropped with a line on standard error.
    void queueTextureUpload(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                            uint32_t width, uint32_t height, int32_t tlut, const LoadTile& tile,
                            bool decodeTMEM) override;
    // Returns once every request queued before the call is in the table (or was dropped
    // because the device could not build it).
    void waitForUploads();

    // The frame pipeline copies the per-index records it binds straight out of the table,
    // under textureMapMutex.
    std::mutex textureMapMutex;
    TextureCacheMap textureMap;

private:
    // A request being built in the current pass, and whether it is still to be published.
    struct PassTexture;
    enum class PassSubmission {
        Completed,      // the GPU finished both submissions
        Failed,         // nothing runs any more: not submitted, or the device is lost
        CopiesInFlight, // the copies were submitted, the decodes were not
    };

    void textureThreadLoop();
    void runUploadPass(std::vector<TextureUpload>& uploads);
    void growSlots(size_t count);
    void recordTMEMCopies(std::vector<PassTexture>& pass);
    void recordDecodes(std::vector<PassTexture>& pass, rhi::RenderCommandList* directList);
    PassSubmission submitPass(rhi::RenderCommandList* directList);

    RenderWorker* const directWorker;
    RenderWorker* const copyWorker;
    const uint32_t streamThreadCount;
    const ShaderLibrary* const shaderLibrary;

    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;  // work for the texture thread, or stop
    std::condition_variable uploadQueueFinished; // a pass ended
    std::vector<TextureUpload> uploadQueue;      // a request leaves it once its pass ended

    // Per upload slot of a pass (the i-th request of a pass uses slot i); they only grow.
    std::vector<std::unique_ptr<rhi::RenderBuffer>> tmemUploadBuffers;
    std::vector<std::unique_ptr<TextureDrawDescriptorSet>> decodeDescriptorSets;

    std::mutex streamMutex;
    std::mutex streamStatsMutex;

    // Released in reverse order of creation by the destructor.
    std::unique_ptr<rhi::RenderCommandList> copyCommandList; // synchronous uploads of pack loading
    std::unique_ptr<rhi::RenderCommandFence> copyFence;
    std::unique_ptr<rhi::RenderCommandSemaphore> copyToDirectSemaphore;
    std::unique_ptr<rhi::RenderPool> uploadPool;
    std::mutex uploadPoolMutex;

    int32_t lockCounter = 0; // under textureMapMutex

    // What a pass whose copies ran without their decodes left behind, kept until the end.
    std::vector<std::unique_ptr<CachedTexture>> abandonedTextures;
    std::vector<std::unique_ptr<rhi::RenderCommandSemaphore>> abandonedSemaphores;

    std::atomic<bool> textureThreadRunning{false};
    std::thread textureThread;
};

} // namespace RO64
