// The replacement images that the texture cache has loaded, who uses them, and the bytes
// they take; trimmed oldest-released first when they pass the memory limit.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ro64/textures/cached_texture.h"
#include "ro64/textures/low_mip_cache.h"
#include "ro64/textures/replacement_database.h"

namespace RO64 {

// Used under the texture cache's map mutex. Owns every image in entries and lowMipTextures;
// images leave it only through purge (into the cache's parked textures) or its destructor.
class ReplacementTextureMap {
public:
    // An evictable entry is in unreferencedTextures exactly while its references are 0, and
    // textureEntries leads from its texture back to it.
    struct Entry {
        int32_t fileSystemIndex = 0;
        std::string relativePath;
        std::unique_ptr<CachedTexture> texture;
        uint32_t references = 0;
        // Position in unreferencedTextures while evictable and unreferenced.
        std::list<CachedTexture*>::iterator unreferencedPosition;
        bool unreferenced = false;
    };

    // A texture index takes a reference on an evictable image: the first one takes it out of
    // the trimming order and counts its bytes as used. Images that are not evictable are
    // not counted.
    void reference(const CachedTexture* texture);
    // The reverse of reference: the last one puts the image at the front of the trimming order.
    void release(const CachedTexture* texture);
    // While cachedBytes passes memoryLimit, moves the image released longest ago into evicted
    // and forgets that its path was requested, so that it is streamed again when needed.
    void purge(std::vector<std::unique_ptr<CachedTexture>>& evicted);
    // Whether a loaded pack has an image for the hash; the last loaded pack is asked first.
    bool hasReplacement(uint64_t hash) const;

    std::unordered_map<uint64_t, Entry> entries; // by hashReplacementKey
    std::unordered_map<const CachedTexture*, Entry*> textureEntries; // evictable images only
    std::list<CachedTexture*> unreferencedTextures; // most recently released first
    LowMipTextureMap lowMipTextures;
    std::vector<ReplacementMatchMap> resolvedPathMaps;             // per pack, by entry hash
    std::vector<std::unordered_set<std::string>> requestedPaths; // per pack
    uint64_t usedBytes = 0;
    uint64_t cachedBytes = 0;
    uint64_t memoryLimit = 0;
};

} // namespace RO64
