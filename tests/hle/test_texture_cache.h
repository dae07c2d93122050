// A texture cache for the display-list tests: it keeps every request with the TMEM bytes it
// was given, and counts the locks, waits and evictions of the full sync.
#pragma once

#include <cstdint>
#include <vector>

#include <xxhash.h>

#include "ro64/textures/frame_texture_cache.h"

namespace hle_test {

class TestTextureCache : public RO64::FrameTextureCache {
public:
    struct Request {
        uint64_t hash = 0;
        uint64_t creationFrame = 0;
        std::vector<uint8_t> bytes;
        uint64_t bytesHash = 0;  // XXH3 of the bytes: what this cache answers with
        uint32_t width = 0;
        uint32_t height = 0;
        int32_t tlut = 0;
        bool decodeTMEM = false;
    };

    void queueTextureUpload(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                            uint32_t width, uint32_t height, int32_t tlut, const RO64::LoadTile&,
                            bool decodeTMEM) override {
        Request request{hash, creationFrame, {}, 0, width, height, tlut, decodeTMEM};
        if (bytes != nullptr && byteCount > 0) {
            request.bytes.assign(bytes, bytes + byteCount);
        }
        request.bytesHash = XXH3_64bits(request.bytes.data(), request.bytes.size());
        requests.push_back(std::move(request));
    }
    void incrementLock() override { locks++; }
    void decrementLock() override { locks--; }
    void waitForUploads() override { waits++; }
    bool evict(uint64_t, std::vector<uint64_t>& evictedHashes) override {
        evictions++;
        evictedHashes.insert(evictedHashes.end(), toEvict.begin(), toEvict.end());
        return !toEvict.empty();
    }

    std::vector<Request> requests;
    std::vector<uint64_t> toEvict;  // what the next evictions give back
    int locks = 0;
    int waits = 0;
    int evictions = 0;
};

} // namespace hle_test
