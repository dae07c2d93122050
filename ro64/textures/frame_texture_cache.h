// What the end of a game frame asks of the texture cache: the requests, the lock that keeps
// the frame's textures alive while the frame is rendered, the wait for the texture thread
// and the eviction of what the game no longer uses.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/textures/texture_upload_queue.h"

namespace RO64 {

// Implemented by the texture cache; tests give the display-list state one of their own.
class FrameTextureCache : public TextureUploadQueue {
public:
    // Locks nest by count, from any thread.
    virtual void incrementLock() = 0;
    virtual void decrementLock() = 0;
    // Returns once every request queued before the call was built (or dropped).
    virtual void waitForUploads() = 0;
    // Evicts what has been idle long enough for the frame counter; true when a hash went, and
    // the hashes are appended to evictedHashes.
    virtual bool evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) = 0;
};

} // namespace RO64
