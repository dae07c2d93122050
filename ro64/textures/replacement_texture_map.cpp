#include "ro64/textures/replacement_texture_map.h"

#include "ro64/textures/tmem_hash.h"

namespace RO64 {

void ReplacementTextureMap::reference(const CachedTexture* texture) {
    const auto found = textureEntries.find(texture);
    if (found == textureEntries.end()) {
        return;
    }
    Entry& entry = *found->second;
    if (entry.references == 0 && entry.unreferenced) {
        unreferencedTextures.erase(entry.unreferencedPosition);
        entry.unreferenced = false;
        usedBytes += entry.texture->memorySize;
    }
    entry.references++;
}

void ReplacementTextureMap::release(const CachedTexture* texture) {
    const auto found = textureEntries.find(texture);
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

void ReplacementTextureMap::purge(std::vector<std::unique_ptr<CachedTexture>>& evicted) {
    while (cachedBytes > memoryLimit && !unreferencedTextures.empty()) {
        CachedTexture* texture = unreferencedTextures.back();
        unreferencedTextures.pop_back();
        const auto found = textureEntries.find(texture);
        Entry& entry = *found->second;
        if (size_t(entry.fileSystemIndex) < requestedPaths.size()) {
            requestedPaths[entry.fileSystemIndex].erase(entry.relativePath);
        }
        cachedBytes -= texture->memorySize;
        evicted.push_back(std::move(entry.texture));
        textureEntries.erase(found);
        entries.erase(hashReplacementKey(entry.fileSystemIndex, entry.relativePath));
    }
}

bool ReplacementTextureMap::hasReplacement(uint64_t hash) const {
    for (auto pack = resolvedPathMaps.rbegin(); pack != resolvedPathMaps.rend(); ++pack) {
        if (pack->contains(hash)) {
            return true;
        }
    }
    return false;
}

} // namespace RO64
