/*
 * Answers the debugger's texture questions from the live texture cache. Texture bytes are copied
 * out under the cache's lock count, while pack state and replacement entries are read under the
 * texture map's mutex. Edits are passed straight to the cache, whose result is returned.
 */
#include "ro64/tools/debugger/texture_cache_debugger_textures.h"

#include <mutex>

#include "ro64/textures/texture_cache.h"

namespace RO64 {

bool TextureCacheDebuggerTextures::textureTMEM(uint64_t hash, uint64_t frame, std::vector<uint8_t>& tmem,
                                               uint32_t& width, uint32_t& height) {
    uint32_t index = 0;
    if (!cache.useTexture(hash, frame, index)) {
        return false;
    }
    // The lock keeps the texture alive while its bytes are copied.
    cache.incrementLock();
    const CachedTexture* texture = cache.getTexture(index);
    const bool found = texture != nullptr;
    if (found) {
        tmem = texture->bytesTMEM;
        width = texture->width;
        height = texture->height;
    }
    // Reached whether or not the texture was found, so the lock count stays balanced.
    cache.decrementLock();
    return found;
}

DebuggerTextures::PackState TextureCacheDebuggerTextures::packState() {
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementTextureMap& replacements = cache.textureMap.replacementMap;
    PackState state;
    // Only an editable database fills in the hash version and directory; otherwise they keep
    // PackState's defaults.
    state.singleDirectory = replacements.databaseEditable;
    if (state.singleDirectory) {
        state.hashVersion = replacements.database.configuration.hashVersion;
        if (!replacements.directories.empty()) {
            state.directory = replacements.directories.front().path;
        }
    }
    return state;
}

std::optional<ReplacementMatch> TextureCacheDebuggerTextures::findReplacement(uint64_t hash) {
    std::lock_guard lock(cache.textureMapMutex);
    const std::vector<ReplacementMatchMap>& packs = cache.textureMap.replacementMap.resolvedPathMaps;
    // Searched from the last pack to the first, so when two packs hold the same hash the later one
    // wins.
    for (auto pack = packs.rbegin(); pack != packs.rend(); ++pack) {
        const auto found = pack->find(hash);
        if (found != pack->end()) {
            // Returned by value, so the caller can use the match after the mutex is released.
            return found->second;
        }
    }
    return std::nullopt;
}

bool TextureCacheDebuggerTextures::replaceTexture(uint64_t hash, const std::string& relativePath,
                                                  ReplacementShift shift) {
    return cache.replaceTexture(hash, relativePath, shift);
}

bool TextureCacheDebuggerTextures::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    return cache.setReplacementShift(hash, shift);
}

bool TextureCacheDebuggerTextures::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    return cache.setReplacementOperation(hash, operation);
}

} // namespace RO64
