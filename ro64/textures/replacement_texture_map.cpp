/*
 * Keeps account of the loaded replacement images. Entries own them by key; evictable ones are also
 * found by pointer and, while unreferenced, stand in a list that purge trims from the back. The
 * list, its flag and both byte counts have to change together, or purge would trim by wrong
 * figures. Images taken out move to the caller's parked list instead of being destroyed.
 */
#include "ro64/textures/replacement_texture_map.h"

#include "ro64/textures/tmem_hash.h"

namespace RO64 {

const CachedTexture* ReplacementTextureMap::add(std::unique_ptr<CachedTexture> texture, int32_t fileSystemIndex,
                                                const std::string& relativePath, bool evictable,
                                                std::vector<std::unique_ptr<CachedTexture>>& parked) {
    const uint64_t key = hashReplacementKey(fileSystemIndex, relativePath);
    const CachedTexture* displaced = nullptr;
    if (const EntryPosition found = entries.find(key); found != entries.end()) {
        // Read before remove moves the image into parked, where the returned pointer stays valid
        // until the caller empties that list.
        displaced = found->second.texture.get();
        remove(found, parked);
    }

    Entry& entry = entries[key];
    CachedTexture* image = texture.get();
    entry.fileSystemIndex = fileSystemIndex;
    entry.relativePath = relativePath;
    entry.texture = std::move(texture);
    entry.evictable = evictable;
    cachedBytes += image->memorySize;
    if (evictable) {
        unreferencedTextures.push_front(image);
        entry.unreferencedPosition = unreferencedTextures.begin();
        entry.unreferenced = true;
        // The address holds because an unordered_map does not move its elements when it grows.
        textureEntries[image] = &entry;
    } else {
        usedBytes += image->memorySize;
    }
    return displaced;
}

CachedTexture* ReplacementTextureMap::find(int32_t fileSystemIndex, const std::string& relativePath) const {
    const auto found = entries.find(hashReplacementKey(fileSystemIndex, relativePath));
    return found != entries.end() ? found->second.texture.get() : nullptr;
}

void ReplacementTextureMap::reference(const CachedTexture* texture) {
    const auto found = textureEntries.find(texture);
    // Preloaded images are not in textureEntries, so they end here.
    if (found == textureEntries.end()) {
        return;
    }
    Entry& entry = *found->second;
    if (entry.unreferenced) {
        unreferencedTextures.erase(entry.unreferencedPosition);
        entry.unreferenced = false;
        usedBytes += entry.texture->memorySize;
    }
    entry.references++;
}

void ReplacementTextureMap::release(const CachedTexture* texture) {
    const auto found = textureEntries.find(texture);
    // A release without a reference is ignored, which keeps the unsigned count from wrapping.
    if (found == textureEntries.end() || found->second->references == 0) {
        return;
    }
    Entry& entry = *found->second;
    if (--entry.references == 0) {
        unreferencedTextures.push_front(entry.texture.get());
        entry.unreferencedPosition = unreferencedTextures.begin();
        entry.unreferenced = true;
        usedBytes -= entry.texture->memorySize;
    }
}

void ReplacementTextureMap::remove(EntryPosition position, std::vector<std::unique_ptr<CachedTexture>>& parked) {
    Entry& entry = position->second;
    const uint64_t size = entry.texture->memorySize;
    cachedBytes -= size;
    // The reverse of what add and reference counted: only an evictable, unreferenced image is not
    // in usedBytes.
    if (!entry.evictable || !entry.unreferenced) {
        usedBytes -= size;
    }
    // Done before the texture is moved out below, since the look-up needs its pointer.
    if (entry.evictable) {
        if (entry.unreferenced) unreferencedTextures.erase(entry.unreferencedPosition);
        textureEntries.erase(entry.texture.get());
    }
    parked.push_back(std::move(entry.texture));
    entries.erase(position);
}

void ReplacementTextureMap::purge(std::vector<std::unique_ptr<CachedTexture>>& parked) {
    // With a limit of 100 and 130 cached, trimming images of 20 and 25 leaves 110, then 85, and
    // stops. Once the list is empty, the total may stay above the limit.
    while (cachedBytes > memoryLimit && !unreferencedTextures.empty()) {
        const Entry& entry = *textureEntries.at(unreferencedTextures.back());
        // The path is forgotten first, because remove destroys the entry that holds it. A negative
        // index turns into a huge size_t and fails the test.
        if (size_t(entry.fileSystemIndex) < requestedPaths.size()) {
            requestedPaths[entry.fileSystemIndex].erase(entry.relativePath);
        }
        remove(entries.find(hashReplacementKey(entry.fileSystemIndex, entry.relativePath)), parked);
    }
}

void ReplacementTextureMap::clear(std::vector<std::unique_ptr<CachedTexture>>& parked) {
    for (auto& [key, entry] : entries) parked.push_back(std::move(entry.texture));
    for (auto& [path, lowMip] : lowMipTextures) parked.push_back(std::move(lowMip.texture));
    entries.clear();
    textureEntries.clear();
    unreferencedTextures.clear();
    lowMipTextures.clear();
    directories.clear();
    hashVersions.clear();
    requestedPaths.clear();
    waitingMatches.clear();
    usedBytes = 0;
    cachedBytes = 0;
    databaseEditable = false;
    loadGeneration++;
}

bool ReplacementTextureMap::hasReplacement(uint64_t hash) const {
    // Asks the resolved maps, not entries, so an image not yet loaded or already trimmed counts
    // too.
    for (auto pack = resolvedPathMaps.rbegin(); pack != resolvedPathMaps.rend(); ++pack) {
        if (pack->contains(hash)) {
            return true;
        }
    }
    return false;
}

} // namespace RO64
