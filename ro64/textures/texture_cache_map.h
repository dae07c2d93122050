// The texture cache's table: texture hash to a small stable index, with the per-index records
// that the frame pipeline binds, the use order that eviction walks, and the textures parked
// until no thread holds a texture lock.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ro64/common/math/vector_math.h"
#include "ro64/textures/cached_texture.h"
#include "ro64/textures/replacement_texture_map.h"

namespace RO64 {

// Used under the texture cache's map mutex. Every per-index vector has one element per index
// ever handed out; an index freed by eviction is reused, the last freed first.
class TextureCacheMap {
public:
    using AccessList = std::list<std::pair<uint32_t, uint64_t>>; // (index, frame of last use)

    // Publishes a texture under hash at a free or new index, with no replacement, at the
    // front of the use order; the index's version and the global version go up.
    void add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<CachedTexture> texture);
    // Finds hash and moves it to the front of the use order with frame (callers pass frames
    // that never go down). A hash that is not here gives false and textureIndex 0, leaving
    // textureReplaced and textureDimensions as they were. Allocates nothing.
    bool use(uint64_t hash, uint64_t frame, uint32_t& textureIndex, float2& textureScale, float3& textureDimensions,
             bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf);
    // Evicts, from the least recently used on, every texture idle for as many frames as it
    // was in use (at least 8, at most 128): it is parked, its index freed, its replacement
    // released. Stops at the first texture used in currentFrame. Returns whether anything went.
    bool evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes);
    // Assigns a replacement image to the texture of hash (nothing when it is not here);
    // referenced assignments hold a reference on the image. The same image again only
    // changes the shift.
    void setReplacement(uint64_t hash, CachedTexture* texture, bool shiftedByHalf, bool referenced);
    // Adds a loaded replacement image (ReplacementTextureMap::add); the indices that showed
    // the image it displaces show the new one, keeping their shift and their reference.
    CachedTexture* addReplacementImage(std::unique_ptr<CachedTexture> image, int32_t fileSystemIndex,
                                       const std::string& relativePath, bool evictable);
    // Every index loses its replacement without releasing it: the images go with the
    // replacement map's clear that follows.
    void dropReplacements();

    uint32_t indexCount() const { return uint32_t(textures.size()); }

    std::unordered_map<uint64_t, uint32_t> hashMap;
    std::vector<std::unique_ptr<CachedTexture>> textures; // null at a free index
    std::vector<float3> cachedTextureDimensions;           // (width, height, 1)
    std::vector<CachedTexture*> textureReplacements;       // owned by replacementMap
    std::vector<float3> replacementDimensions;             // (width, height, mipmaps)
    std::vector<bool> replacementShiftedByHalf;
    std::vector<bool> replacementReferenced;
    std::vector<float2> textureScales; // replacement size over cached size
    std::vector<uint64_t> hashes;      // 0 at a free index
    std::vector<uint32_t> freeSpaces;
    std::vector<uint32_t> versions; // raised whenever an index's texture or replacement changes
    std::vector<uint64_t> creationFrames;
    uint32_t globalVersion = 0;
    AccessList accessList; // most recently used first
    std::vector<AccessList::iterator> accessIterators; // accessList.end() at a free index
    std::vector<std::unique_ptr<CachedTexture>> parkedTextures;
    ReplacementTextureMap replacementMap;
    bool replacementMapEnabled = true;

private:
    void assignReplacement(uint32_t index, CachedTexture* texture, bool shiftedByHalf, bool referenced);
};

} // namespace RO64
