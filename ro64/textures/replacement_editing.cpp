// Editing a single loaded folder pack: replacing a texture by an image of the folder,
// changing operations and shifts, dropping entries that point at nothing, and saving the
// database back to the folder.
#include "ro64/textures/texture_cache.h"

#include "ro64/textures/replacement_database_file.h"
#include "ro64/textures/replacement_image_loader.h"
#include "ro64/textures/replacement_text.h"

namespace RO64 {

// Submits copyCommandList on its own and blocks until copyFence signals, so a caller may release
// staging memory once this returns. The list must already be ended. A failed submission skips the
// wait and gives false, as does a failed wait.
bool TextureCache::runCopyList() {
    const rhi::RenderCommandList* lists[] = {copyCommandList.get()};
    return copyWorker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, copyFence.get()) ==
               rhi::RenderQueueResult::SUCCESS &&
           copyWorker->commandQueue->waitForCommandFence(copyFence.get()) == rhi::RenderQueueResult::SUCCESS;
}

// The list is ended even when the bytes did not load, so that the next begin() finds it closed; it
// is then not submitted. The staging buffer is local and must outlive the copy, which holds
// because runCopyList waits for the fence before returning.
std::unique_ptr<CachedTexture> TextureCache::uploadImageNow(const std::vector<uint8_t>& bytes) {
    StagingBuffer staging;
    copyCommandList->begin();
    std::unique_ptr<CachedTexture> image =
        loadTextureFromBytes(copyWorker->device, copyCommandList.get(), bytes, staging);
    copyCommandList->end();
    return image != nullptr && runCopyList() ? std::move(image) : nullptr;
}

// Both waits come before textureMapMutex is taken: a pass of the texture thread locks that mutex
// while it matches, so waiting for it with the mutex held could block for good. False means that
// neither the database nor the match map was changed.
bool TextureCache::replaceTexture(uint64_t hash, const std::string& path, ReplacementShift shift) {
    waitForStreams(false);
    waitForUploads();

    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!editable()) {
        return false;
    }
    ReplacementTextureMap& replacements = textureMap.replacementMap;
    // Index 0 is enough here and below, since loadPacks marks the packs editable only for a single
    // folder.
    const FileSystem& folder = *replacements.fileSystems[0];
    // On Linux '\' is a byte of a file name: paths written with it are turned first. The
    // image must be a file of the folder: a path that leads out of it is refused.
    const std::string relativePath = normalizeSeparators(path);
    if (relativePath.empty() || relativePath.front() == '/' || folder.makeCanonical(relativePath).empty()) {
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!folder.load(relativePath, bytes)) {
        return false;
    }
    std::unique_ptr<CachedTexture> decoded;
    // An image already loaded for this path is used again without a second upload. A new one is
    // uploaded before anything is edited, so bytes that do not decode leave the database as it
    // was.
    if (replacements.find(0, relativePath) == nullptr) {
        decoded = uploadImageNow(bytes);
        if (decoded == nullptr) {
            return false;
        }
    }

    ReplacementEntry entry;
    // The entry is stored without its extension: "a/b.png" becomes "a/b", and
    // resolveReplacementPaths appends the known extensions again on the next load.
    entry.path = removeKnownExtension(relativePath);
    entry.hashes.ro64 = hashToText(hash);
    entry.operation = ReplacementOperation::Auto;
    entry.shift = shift;
    replacements.database.addReplacement(entry);
    // Resolved against the stored path, which has no extension.
    ReplacementMatch match;
    match.fileSystemIndex = 0;
    match.hash = hash;
    match.relativePath = relativePath;
    match.operation = replacements.database.resolveOperation(entry.path, ReplacementOperation::Auto);
    // The entry's own setting is kept beside the resolved one, so that a later change of the
    // defaults can tell which matches asked for auto.
    match.entryOperation = ReplacementOperation::Auto;
    match.shift = replacements.database.resolveShift(entry.path, shift);
    match.entryShift = shift;
    // Overwrites a match the hash already had, unlike recordMatch during a load, where the first
    // one stays.
    replacements.resolvedPathMaps[0][hash] = match;

    {
        // The queue mutex is taken inside textureMapMutex, the same order that editEntry and
        // editConfiguration follow through checkReplacements. Taking them the other way round
        // elsewhere could deadlock.
        std::lock_guard<std::mutex> queueLock(uploadQueueMutex);
        if (decoded != nullptr) {
            // The new image is handed over like the result of a stream thread, with the match
            // waiting under its path as resolveMatches leaves it for a streamed image. Both carry
            // the current loadGeneration, which tells them from work of packs since unloaded.
            streamResults.push_back({std::move(decoded), 0, relativePath, false, replacements.loadGeneration});
            replacements.waitingMatches[0].emplace(relativePath,
                                                   QueuedMatch{match, hash, replacements.loadGeneration});
        } else {
            // With the image already in the map, a queued match is enough: resolveMatches finds it
            // by path and assigns it.
            pendingReplacementChecks.push_back({match, hash, replacements.loadGeneration});
        }
    }
    uploadQueueChanged.notify_all();
    return true;
}

// Works on a copy of the entry and writes it back through updateReplacement. The change runs with
// textureMapMutex held, so it must not call anything that locks it again. An empty ro64 hash in
// the copy means the database has no entry for this hash.
bool TextureCache::editEntry(uint64_t hash, const std::function<void(ReplacementEntry&)>& change) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!editable()) {
        return false;
    }
    ReplacementEntry entry = textureMap.replacementMap.database.getReplacement(hash);
    if (entry.hashes.ro64.empty()) {
        return false;
    }
    change(entry);
    updateReplacement(hash, entry);
    return true;
}

bool TextureCache::setReplacementOperation(uint64_t hash, ReplacementOperation operation) {
    return editEntry(hash, [&](ReplacementEntry& entry) { entry.operation = operation; });
}

bool TextureCache::setReplacementShift(uint64_t hash, ReplacementShift shift) {
    return editEntry(hash, [&](ReplacementEntry& entry) { entry.shift = shift; });
}

// The caller must hold textureMapMutex.
void TextureCache::updateReplacement(uint64_t hash, const ReplacementEntry& entry) {
    ReplacementTextureMap& replacements = textureMap.replacementMap;
    replacements.database.addReplacement(entry);
    const auto found = replacements.resolvedPathMaps[0].find(hash);
    if (found == replacements.resolvedPathMaps[0].end()) {
        return; // an entry that found no image: only the database changes
    }
    // A reference, so the match in the map itself is edited. This has to be finished before
    // checkReplacements, which copies matches into the queue.
    ReplacementMatch& match = found->second;
    match.entryOperation = entry.operation;
    match.entryShift = entry.shift;
    match.operation = replacements.database.resolveOperation(match.relativePath, match.entryOperation);
    match.shift = replacements.database.resolveShift(match.relativePath, match.entryShift);
    // Queues only textures whose look-up hash equals this one; a hash of 0 would check them all.
    checkReplacements(false, hash);
}

// Runs the change under textureMapMutex, then matches every cached texture again, since a default
// can affect any of them.
bool TextureCache::editConfiguration(const std::function<void(ReplacementDatabase&)>& change) {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!editable()) {
        return false;
    }
    change(textureMap.replacementMap.database);
    checkReplacements(false, 0);
    return true;
}

// Only matches whose entry says "auto" change.
bool TextureCache::setDefaultOperation(ReplacementOperation operation) {
    return editConfiguration([&](ReplacementDatabase& database) {
        database.configuration.defaultOperation = operation;
        // Must follow the assignment above, because the matches are resolved from the
        // configuration as it stands.
        database.resolveOperations(textureMap.replacementMap.resolvedPathMaps[0]);
    });
}

bool TextureCache::setDefaultShift(ReplacementShift shift) {
    return editConfiguration([&](ReplacementDatabase& database) {
        database.configuration.defaultShift = shift;
        // The matches take the new shift here; textures already shown get it when the check queued
        // by editConfiguration is assigned.
        database.resolveShifts(textureMap.replacementMap.resolvedPathMaps[0]);
    });
}

bool TextureCache::removeUnusedEntries() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!editable()) {
        return false;
    }
    ReplacementTextureMap& replacements = textureMap.replacementMap;
    std::vector<ReplacementEntry>& entries = replacements.database.textures;
    const ReplacementMatchMap& resolved = replacements.resolvedPathMaps[0];
    std::erase_if(entries, [&](const ReplacementEntry& entry) {
        // An entry that names a path is kept even if no file was found for it. An entry without
        // one stays only while its hash has a match with an image.
        if (!entry.path.empty()) return false;
        const auto found = resolved.find(parseHashText(entry.hashes.ro64));
        return found == resolved.end() || found->second.relativePath.empty();
    });
    // Erasing moves the later entries down the vector, so the index by hash is built anew before
    // the next look-up.
    replacements.database.rebuildHashIndex();
    return true;
}

// The lock is held while the file is written, so no edit can change the database halfway through.
bool TextureCache::saveReplacementDatabase() {
    std::lock_guard<std::mutex> lock(textureMapMutex);
    if (!editable()) {
        return false;
    }
    const ReplacementTextureMap& replacements = textureMap.replacementMap;
    return saveReplacementDatabaseFile(replacements.directories[0].path, replacements.database);
}

} // namespace RO64
