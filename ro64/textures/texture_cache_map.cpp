/*
 * Keeps the table that maps a texture hash to an index and holds that index's records in parallel
 * vectors. A texture enters through add, moves to the front of accessList with each use, and
 * leaves through evict, which parks it and frees its index. Replacement images belong to
 * replacementMap; the table keeps plain pointers to them and a flag telling whether the index
 * holds a reference that must be released. New assignments go through assignReplacement, so scale,
 * dimensions, versions and references change together.
 */
#include "ro64/textures/texture_cache_map.h"

#include <algorithm>

namespace RO64 {

void TextureCacheMap::add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<CachedTexture> texture) {
    uint32_t index;
    // A new index grows every per-index vector by one element, which keeps them all the same
    // length. The values are placeholders, as the assignments below fill new and reused indices
    // alike.
    if (freeSpaces.empty()) {
        index = indexCount();
        textures.emplace_back();
        cachedTextureDimensions.emplace_back();
        textureReplacements.push_back(nullptr);
        replacementDimensions.emplace_back();
        replacementShiftedByHalf.push_back(false);
        replacementReferenced.push_back(false);
        textureScales.emplace_back(1.0f, 1.0f);
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessIterators.push_back(accessList.end());
    } else {
        index = freeSpaces.back();
        freeSpaces.pop_back();
    }

    // If the hash is already present, the mapping moves to the new index. The older index keeps
    // its texture until it is evicted.
    hashMap[hash] = index;
    // The size has to be read before the next statement moves the texture away.
    cachedTextureDimensions[index] = float3(float(texture->width), float(texture->height), 1.0f);
    textures[index] = std::move(texture);
    textureReplacements[index] = nullptr;
    replacementShiftedByHalf[index] = false;
    replacementReferenced[index] = false;
    textureScales[index] = float2(1.0f, 1.0f);
    hashes[index] = hash;
    // The version carries on when an index is reused, so a reader that remembers the old number
    // notices the new texture.
    versions[index]++;
    creationFrames[index] = creationFrame;
    globalVersion++;

    accessList.emplace_front(index, creationFrame);
    accessIterators[index] = accessList.begin();
}

bool TextureCacheMap::use(uint64_t hash, uint64_t frame, uint32_t& textureIndex, float2& textureScale,
                          float3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf) {
    textureScale = float2(1.0f, 1.0f);
    hasMipmaps = false;
    shiftedByHalf = false;
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        textureIndex = 0;
        return false;
    }

    const uint32_t index = found->second;
    textureIndex = index;
    const CachedTexture* replacement = textureReplacements[index];
    // With replacementMapEnabled off, the texture's own size and a scale of 1 are reported, while
    // the assignment stays in the table for when it is switched on again.
    if (replacementMapEnabled && replacement != nullptr) {
        textureReplaced = true;
        textureScale = textureScales[index];
        textureDimensions = replacementDimensions[index];
        hasMipmaps = replacement->mipmaps > 1;
        shiftedByHalf = replacementShiftedByHalf[index];
    } else {
        textureReplaced = false;
        textureDimensions = cachedTextureDimensions[index];
    }

    // Moving the node keeps its position valid and allocates nothing.
    const AccessList::iterator node = accessIterators[index];
    if (node != accessList.end()) {
        node->second = frame;
        accessList.splice(accessList.begin(), accessList, node);
    }
    return true;
}

bool TextureCacheMap::evict(uint64_t currentFrame, std::vector<uint64_t>& evictedHashes) {
    evictedHashes.clear();
    // next is the node behind the one under examination; the walk goes toward the front.
    AccessList::iterator next = accessList.end();
    while (next != accessList.begin()) {
        const AccessList::iterator node = std::prev(next);
        // These are copies, because index is still needed after the node is erased.
        const auto [index, lastUse] = *node;
        const uint64_t age = lastUse - creationFrames[index];
        // A texture created at frame 100 and last used at 140 has a threshold of 40: it stays at
        // frame 179 and goes at 180. One last used at 102 goes at 110, since 8 is the minimum. The
        // subtractions are unsigned, so frames must not run backwards.
        const uint64_t threshold = std::clamp<uint64_t>(age, 8, 128);
        if (currentFrame - lastUse < threshold) {
            if (lastUse == currentFrame) {
                break; // everything in front of it was used in this frame too
            }
            // The walk goes on because thresholds differ. At frame 180, a texture created at 0 and
            // last used at 100 stays (idle 80 of 100), while one in front of it, created at 150
            // and last used at 160, goes (idle 20 of 10).
            next = node;
            continue;
        }

        const uint64_t hash = hashes[index];
        parkedTextures.push_back(std::move(textures[index]));
        textureScales[index] = float2(1.0f, 1.0f);
        hashes[index] = 0;
        creationFrames[index] = 0;
        freeSpaces.push_back(index);
        accessIterators[index] = accessList.end();
        // Only the mapping to this index goes: a later texture of the same hash keeps its own.
        const auto mapping = hashMap.find(hash);
        if (mapping != hashMap.end() && mapping->second == index) {
            hashMap.erase(mapping);
        }
        evictedHashes.push_back(hash);
        accessList.erase(node);
        // An assignment made without a reference has none to give back, so releasing it would
        // upset the image's count.
        if (replacementReferenced[index] && textureReplacements[index] != nullptr) {
            replacementMap.release(textureReplacements[index]);
        }
        textureReplacements[index] = nullptr;
        replacementShiftedByHalf[index] = false;
        replacementReferenced[index] = false;
    }
    return !evictedHashes.empty();
}

void TextureCacheMap::setReplacement(uint64_t hash, CachedTexture* texture, bool shiftedByHalf, bool referenced) {
    const auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        return;
    }
    const uint32_t index = found->second;
    // Leaving here avoids a second reference on the same image, which the single release at
    // eviction would not balance.
    if (textureReplacements[index] == texture) {
        replacementShiftedByHalf[index] = shiftedByHalf;
        return;
    }
    // The outgoing image is released here because assignReplacement overwrites the pointer without
    // looking at it.
    if (textureReplacements[index] != nullptr && replacementReferenced[index]) {
        replacementMap.release(textureReplacements[index]);
    }
    assignReplacement(index, texture, shiftedByHalf, referenced);
}

CachedTexture* TextureCacheMap::addReplacementImage(std::unique_ptr<CachedTexture> image, int32_t fileSystemIndex,
                                                    const std::string& relativePath, bool evictable) {
    CachedTexture* added = image.get();
    const CachedTexture* displaced =
        replacementMap.add(std::move(image), fileSystemIndex, relativePath, evictable, parkedTextures);
    // The table has no list of the indices that show an image, so all are searched. Each match
    // that held a reference takes one on the new image: two such indices give it two. Free indices
    // hold null and cannot match.
    if (displaced != nullptr) {
        // The displaced image's references left with it.
        for (uint32_t index = 0; index < indexCount(); ++index) {
            if (textureReplacements[index] == displaced) {
                assignReplacement(index, added, replacementShiftedByHalf[index], replacementReferenced[index]);
            }
        }
    }
    return added;
}

// Has to run before the images are destroyed, or the table would keep dangling pointers. Only
// indices that had a replacement get a new version, but globalVersion goes up in any case.
void TextureCacheMap::dropReplacements() {
    for (uint32_t index = 0; index < indexCount(); ++index) {
        if (textureReplacements[index] == nullptr) continue;
        textureReplacements[index] = nullptr;
        replacementShiftedByHalf[index] = false;
        replacementReferenced[index] = false;
        textureScales[index] = float2(1.0f, 1.0f);
        versions[index]++;
    }
    globalVersion++;
}

// Expects an index in use and an image that is not null, as it reads the size of both. Callers
// settle any reference held on the previous image beforehand.
void TextureCacheMap::assignReplacement(uint32_t index, CachedTexture* texture, bool shiftedByHalf, bool referenced) {
    const CachedTexture& cached = *textures[index];
    textureReplacements[index] = texture;
    replacementShiftedByHalf[index] = shiftedByHalf;
    replacementReferenced[index] = referenced;
    // A 32x32 texture with a 64x128 replacement gets the scale (2, 4); the two axes are
    // independent.
    textureScales[index] =
        float2(float(texture->width) / float(cached.width), float(texture->height) / float(cached.height));
    replacementDimensions[index] = float3(float(texture->width), float(texture->height), float(texture->mipmaps));
    versions[index]++;
    globalVersion++;
    if (referenced) {
        replacementMap.reference(texture);
    }
}

} // namespace RO64
