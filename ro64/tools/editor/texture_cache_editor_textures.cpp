/*
 * Passes the editor's texture requests on to the texture cache. Reading the pack state is the
 * exception: it goes into the cache's replacement map directly and therefore takes the texture map
 * mutex itself. The remaining calls go to the cache's own methods without a lock taken here.
 */
#include "ro64/tools/editor/texture_cache_editor_textures.h"

#include <mutex>

#include "ro64/textures/texture_cache.h"

namespace RO64 {

// One lock covers all four reads, so the directories, the editable flag and the defaults belong to
// the same moment. They are returned as copies, which the editor can use after the lock is gone
// while the cache goes on changing.
EditorTextures::Packs TextureCacheEditorTextures::packs() {
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementTextureMap& replacements = cache.textureMap.replacementMap;
    Packs packs;
    packs.directories = replacements.directories;
    packs.editable = replacements.databaseEditable;
    packs.defaultOperation = replacements.database.configuration.defaultOperation;
    packs.defaultShift = replacements.database.configuration.defaultShift;
    return packs;
}

// The cache reports its own failures on standard error; the editor has nothing to add.
void TextureCacheEditorTextures::loadReplacementDirectory(const ReplacementDirectory& directory) {
    cache.loadReplacementDirectory(directory);
}

void TextureCacheEditorTextures::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    cache.loadReplacementDirectories(directories);
}

void TextureCacheEditorTextures::saveReplacementDatabase() { cache.saveReplacementDatabase(); }

void TextureCacheEditorTextures::removeUnusedEntries() { cache.removeUnusedEntries(); }

void TextureCacheEditorTextures::clearReplacements() { cache.clearReplacements(); }

void TextureCacheEditorTextures::setDefaultShift(ReplacementShift shift) { cache.setDefaultShift(shift); }

void TextureCacheEditorTextures::setDefaultOperation(ReplacementOperation operation) {
    cache.setDefaultOperation(operation);
}

uint64_t TextureCacheEditorTextures::averageStreamLoadTime() { return cache.getAverageStreamLoadTime(); }

EditorTextures::MemoryStats TextureCacheEditorTextures::memoryStats() {
    MemoryStats stats;
    cache.getMemoryStats(stats.used, stats.cached, stats.limit);
    return stats;
}

} // namespace RO64
