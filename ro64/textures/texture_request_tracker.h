// The display-list state's texture requests: each texture that the frame uses is hashed
// and queued for upload once, until the cache evicts it.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "ro64/textures/texture_dump_hook.h"
#include "ro64/textures/texture_upload_queue.h"
#include "ro64/textures/tmem_hash.h"

namespace RO64 {

// Used by the display-list thread alone. The creation frame of each request is the frame
// number that the caller gives; it travels with the upload.
class TextureRequestTracker {
public:
    // Hashes the tile with the current version; a new hash is queued with a copy of TMEM,
    // to be decoded. Returns the hash.
    uint64_t requestTileTexture(TMEMImage tmem, const LoadTile& tile, TextureUploadQueue& cache,
                                uint64_t creationFrame, uint16_t width, uint16_t height, int32_t tlut);
    // A texture that is the raw TMEM range [offset, offset + byteCount), such as a palette or
    // the whole image; a new hash is queued with a copy of TMEM, not to be decoded. Returns the hash.
    uint64_t requestTMEMRegionTexture(TMEMImage tmem, const LoadTile& tile, TextureUploadQueue& cache,
                                      uint64_t creationFrame, uint16_t offset, uint16_t byteCount, uint16_t width,
                                      uint16_t height, int32_t tlut);
    // A texture whose hash the caller has (one made from guest memory); queued without bytes.
    void requestTextureByHash(TextureUploadQueue& cache, uint64_t creationFrame, uint16_t width, uint16_t height,
                              uint64_t hash);
    // Hashes the cache evicted: they are queued again when next requested.
    void forgetEvictedTextures(std::span<const uint64_t> hashes);

    // Dumping is on while a hook is set; null turns it off.
    void setDumpHook(TextureDumpHook* hook) { dumpHook_ = hook; }

private:
    bool markRequested(uint64_t hash) { return requestedHashes_.insert(hash).second; }

    std::set<uint64_t> requestedHashes_;
    TextureDumpHook* dumpHook_ = nullptr;
};

} // namespace RO64
