// The texture cache: every GPU texture made from the game's TMEM, built on its own thread
// ("RO64 Texture") from queued requests, published under a small stable index with the
// replacement image that loaded texture packs give it, evicted when the game stops using it,
// and kept alive while any thread holds a texture lock. Replacement images are loaded on the
// texture thread or streamed in by the "RO64 Stream" threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/textures/file_system.h"
#include "ro64/textures/replacement_directory.h"
#include "ro64/textures/replacement_work_records.h"
#include "ro64/textures/stream_byte_budget.h"
#include "ro64/textures/stream_worker.h"
#include "ro64/textures/frame_texture_cache.h"
#include "ro64/textures/texture_cache_map.h"
#include "ro64/textures/texture_replacement_lookup.h"
#include "ro64/textures/texture_upload_queue.h"

namespace RO64 {

class ShaderLibrary;
class TextureDecodeDescriptorSet;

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
// table, all replacement state (the packs and their look-up structures included) and the
// lock count; uploadQueueMutex the request queue, the queued replacement checks and the
// stream results; uploadPoolMutex the creation of upload buffers; streamMutex the stream
// requests; streamStatsMutex the stream timings. The texture and stream threads hold at most
// one of them at a time and none while the GPU works, so requesters never wait for the GPU.
// Pack loading and editing (the tools' thread) hold textureMapMutex for their whole work.
// Outside them all, replacementOperationMutex makes pack loads and clears of several threads
// run one after another.
class TextureCache final : public FrameTextureCache, public TextureReplacementLookup {
public:
    // Creates the synchronous-upload list and fence, the semaphore between the copy and the
    // direct submissions and the upload pool, then starts the texture thread and
    // streamThreadCount stream threads, each with a copy queue of its own on the direct
    // worker's device. When the device could not make one of the objects, valid() is false
    // and the owner fails its set-up.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamThreadCount,
                 const ShaderLibrary* shaderLibrary);
    // Drops the stream requests not yet taken and stops the stream threads once idle; stops
    // the texture thread after the pass it has taken; then releases the GPU objects and
    // every texture, parked or not.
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
    void incrementLock() override;
    void decrementLock() override;
    // Evicts what has been idle for as many frames as it was in use (8 to 128); true when a
    // hash went. The caller passes a frame counter that never goes down.
    bool evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) override;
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
    void waitForUploads() override;

    // Replacement matching. The caller holds textureMapMutex. Appends at most one match for
    // a texture: that of the last loaded pack that holds the texture's hash under the pack's
    // hash version (older versions recomputed from the TMEM bytes of a decoded tile). With
    // onlyHash, only a match of that hash.
    void findReplacements(uint64_t hash, uint32_t width, uint32_t height, int32_t tlut, const LoadTile& tile,
                          const std::vector<uint8_t>& bytesTMEM, bool decodeTMEM, std::vector<QueuedMatch>& matches,
                          uint64_t onlyHash);
    // The caller holds textureMapMutex. Queues the matches of every cached texture for the
    // texture thread, after dropping those still queued when clearPending is set.
    void checkReplacements(bool clearPending, uint64_t onlyHash);
    // Unloads every pack: the stream queue is emptied and streams in flight finish, and no
    // replacement stays loaded or assigned. Waits for a load or clear of another thread to end.
    void clearReplacements();
    // Returns once the texture thread has applied every replacement check and stream result
    // handed to it before the call.
    void waitForReplacements();

    // Streaming. With clearQueue the stream requests not yet taken are dropped; then returns
    // once no request is queued and every stream thread is idle.
    void waitForStreams(bool clearQueue);
    // Microseconds per stream read since the last clear; 0 before any.
    uint64_t getAverageStreamLoadTime();

    // Makes the listed packs (folders or zip archives; later ones override earlier ones) the
    // source of replacements, replacing what was loaded. Returns once every image whose
    // operation is "preload" is loaded and every cached texture was matched again. False,
    // with one line on standard error, when a pack cannot be opened or read; nothing is
    // loaded then. A pack whose database is missing or rejected still counts as loaded.
    // Loads and clears of several threads run one after another, whole.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);

    // Editing a single loaded folder pack; every operation is refused (false) otherwise.
    // replaceTexture makes the image at path (relative to the folder, '\' or '/') the
    // replacement of hash with the given shift; false when the path leaves the folder or the
    // file cannot be read or decoded.
    bool replaceTexture(uint64_t hash, const std::string& path, ReplacementShift shift);
    // Change the entry of a hash; false, with nothing changed, for a hash without an entry.
    bool setReplacementOperation(uint64_t hash, ReplacementOperation operation);
    bool setReplacementShift(uint64_t hash, ReplacementShift shift);
    bool setDefaultOperation(ReplacementOperation operation);
    bool setDefaultShift(ReplacementShift shift);
    // Drops the entries that have no path and found no image by their automatic key.
    bool removeUnusedEntries();
    // Writes the database to the folder's "ro64.json", keeping the previous one as
    // "ro64.json.old".
    bool saveReplacementDatabase();

    // The frame pipeline copies the per-index records it binds straight out of the table,
    // under textureMapMutex.
    std::mutex textureMapMutex;
    TextureCacheMap textureMap;

private:
    // A request being built in the current pass, and whether it is still to be published.
    struct PassTexture {
        TextureUpload* upload = nullptr;
        uint32_t slot = 0;
        // Its decode's work groups rounded up to a power of two: 2 to the decodeGroupsLog2.
        uint32_t decodeGroupsLog2 = 0;
        std::unique_ptr<CachedTexture> texture;
        // Cleared when the device could not build it; it is released after the pass's GPU work.
        bool publish = true;

        void drop(const char* reason);
    };
    enum class PassSubmission {
        Completed,      // the GPU finished both submissions
        Failed,         // nothing runs any more: not submitted, or the device is lost
        CopiesInFlight, // the copies were submitted, the decodes were not
    };

    void textureThreadLoop();
    void runPass(std::vector<TextureUpload>& uploads, std::vector<QueuedMatch>& matches,
                 std::vector<StreamResult>& results);
    void absorbStreamResults(std::vector<StreamResult>& results, std::vector<QueuedMatch>& matches,
                             std::vector<rhi::RenderTextureBarrier>& finalBarriers);
    void growSlots(size_t count);
    void recordTMEMCopies(std::vector<PassTexture>& pass);
    void findPassReplacements(const std::vector<PassTexture>& pass, std::vector<QueuedMatch>& matches);
    void resolveMatches(const std::vector<QueuedMatch>& matches, std::vector<ReplacementAssignment>& assignments,
                        std::vector<rhi::RenderTextureBarrier>& finalBarriers);
    void applyAssignments(const std::vector<ReplacementAssignment>& assignments);
    void recordDecodes(std::vector<PassTexture>& pass, rhi::RenderCommandList* directList,
                       std::vector<rhi::RenderTextureBarrier>& finalBarriers);
    // How many decodes a pass can record: what the batch sets, the records and the fillers hold.
    size_t decodeCapacity() const;
    // Fills the records and the batch sets of the decodes; false when the records cannot be
    // written.
    bool writeDecodeBatches(const std::vector<PassTexture*>& decodes);
    PassSubmission submitPass(rhi::RenderCommandList* directList);

    void startStreamThreads(uint32_t count);
    void streamThreadLoop(StreamWorker& worker);
    void pushStreamRequests(std::vector<StreamRequest>& requests);

    // clearReplacements without taking replacementOperationMutex.
    void unloadReplacements();
    bool loadPacks(const std::vector<ReplacementDirectory>& directories);
    bool loadLowMipCaches(std::vector<std::vector<uint8_t>>& files);
    // Submits the synchronous copy list, ended, and waits for it; false when it did not run.
    bool runCopyList();
    // Decodes an image on the synchronous copy list and waits for its upload.
    std::unique_ptr<CachedTexture> uploadImageNow(const std::vector<uint8_t>& bytes);
    bool editable() const { return textureMap.replacementMap.databaseEditable; }
    // Changes the entry of a hash (false when it has none) and matches its textures again.
    bool editEntry(uint64_t hash, const std::function<void(ReplacementEntry&)>& change);
    // Changes the database's configuration and resolves every match of the folder again.
    bool editConfiguration(const std::function<void(ReplacementDatabase&)>& change);
    void updateReplacement(uint64_t hash, const ReplacementEntry& entry);

    RenderWorker* const directWorker;
    RenderWorker* const copyWorker;
    const uint32_t streamThreadCount;
    const ShaderLibrary* const shaderLibrary;

    std::mutex uploadQueueMutex;
    std::condition_variable uploadQueueChanged;  // work for the texture thread, or stop
    std::condition_variable uploadQueueFinished; // a pass ended
    std::vector<TextureUpload> uploadQueue;      // a request leaves it once its pass ended
    std::vector<QueuedMatch> pendingReplacementChecks;
    std::vector<StreamResult> streamResults;
    // Passes that took their work, and passes that ended, for waitForReplacements.
    uint64_t passesStarted = 0;
    uint64_t passesFinished = 0;

    // Per upload slot of a pass (the i-th request of a pass uses slot i); they only grow.
    std::vector<std::unique_ptr<rhi::RenderBuffer>> tmemUploadBuffers;
    // The decodes of a pass go in batches of TextureDecodeBatchSize, ordered by their number
    // of work groups rounded up to a power of two, with one dispatch per such number in a
    // batch. Batch b binds decodeBatchSets[b], whose entries from
    // batchEntriesToClear[b] on may still name textures of an earlier pass and are pointed at
    // the filler textures before it is bound. The records of every batch of the pass share
    // decodeRecords. They only grow.
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeBatchSets;
    std::vector<uint32_t> batchEntriesToClear;
    std::unique_ptr<rhi::RenderBuffer> decodeRecords;
    size_t decodeRecordCapacity = 0;
    std::unique_ptr<rhi::RenderTexture> fillerTMEM;
    std::unique_ptr<rhi::RenderTexture> fillerRGBA32;
    bool fillersInLayout = false;

    // Staging buffers of the images that the current pass loads itself.
    std::vector<StagingBuffer> replacementUploadBuffers;

    // Held by each pack load and clear for its whole length; taken before any other lock.
    std::mutex replacementOperationMutex;

    std::mutex streamMutex;
    std::condition_variable streamChanged; // a request, or stop
    std::condition_variable streamIdle;    // a stream thread went to wait for work
    std::vector<StreamRequest> streamRequests; // a stack: the newest is served first
    int32_t activeStreamThreads = 0;           // stream threads not waiting for work
    std::vector<std::unique_ptr<StreamWorker>> streamWorkers;
    // The files the stream threads read and decode at once come to at most one of the largest
    // a pack may hold (or that one file alone).
    StreamByteBudget streamBytes{MaxPackFileBytes};
    std::mutex streamStatsMutex;
    uint64_t streamLoadTimeTotal = 0; // nanoseconds: reads of small images take less than a microsecond
    uint64_t streamLoadCount = 0;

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
    std::vector<StagingBuffer> abandonedBuffers;

    std::atomic<bool> textureThreadRunning{false};
    std::thread textureThread;
};

} // namespace RO64
