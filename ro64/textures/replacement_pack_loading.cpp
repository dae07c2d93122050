// Loading texture packs: each pack opened as a folder or a zip archive, its database read and
// resolved, the low-mip placeholders of all packs uploaded in one submission, the preloaded
// images streamed in, and every cached texture matched again.
#include "ro64/textures/texture_cache.h"

#include <cstdio>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ro64/textures/file_system_directory.h"
#include "ro64/textures/file_system_zip.h"
#include "ro64/textures/replacement_database_reader.h"
#include "ro64/textures/replacement_path_resolution.h"

namespace RO64 {

namespace {

namespace fs = std::filesystem;

const std::string DatabaseName = "ro64.json";
const std::string LowMipCacheName = "ro64-low-mip-cache.bin";

const char* const FolderFailure = "Failed to load file system as a directory for replacements.\n";

bool refuse(const char* message) {
    std::fputs(message, stderr);
    return false;
}

// The file system of a pack, by what the path is: a regular file is a zip archive, a folder a
// folder pack. Null after one line on standard error for anything else.
std::shared_ptr<const FileSystem> openPack(const ReplacementDirectory& directory) {
    std::error_code error;
    const fs::file_status status = fs::status(directory.path, error);
    // A path whose type cannot be read (a permission error on the way to it) is reported like
    // one of another type.
    if (!error && fs::is_regular_file(status)) {
        std::shared_ptr<const FileSystem> zip = FileSystemZip::create(directory.path, directory.basePath);
        if (zip == nullptr) refuse("Failed to load file system as a pack for replacements.\n");
        return zip;
    }
    if (!error && fs::is_directory(status)) {
        // A folder that is gone or cannot be listed any more is no pack.
        if (fs::directory_iterator(directory.path, error); error) {
            refuse(FolderFailure);
            return nullptr;
        }
        return std::make_shared<FileSystemDirectory>(directory.path);
    }
    refuse("Failed to identify what type of filesystem the path is.\n");
    return nullptr;
}

// The pack's database, when it has one that parses; a rejected one is reported.
std::optional<ReplacementDatabase> readDatabase(const FileSystem& pack) {
    std::vector<uint8_t> bytes;
    if (!pack.load(DatabaseName, bytes)) {
        return std::nullopt;
    }
    try {
        return parseReplacementDatabase(bytes);
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "JSON parsing error: %s\n", error.what());
        return std::nullopt;
    }
}

// One pack while it loads, before it joins the replacement map.
struct PackLoad {
    std::shared_ptr<const FileSystem> fileSystem;
    ReplacementMatchMap resolved;
    uint32_t hashVersion = 0;
    std::unordered_set<std::string> requestedPaths;
};

} // namespace

bool TextureCache::loadReplacementDirectory(const ReplacementDirectory& directory) {
    return loadReplacementDirectories({directory});
}

bool TextureCache::loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) {
    // Loads and clears from other threads wait for this one to end, so that what the cache
    // holds is what the last of them to end made of it.
    std::lock_guard<std::mutex> operation(replacementOperationMutex);
    unloadReplacements();
    bool loaded;
    {
        std::lock_guard<std::mutex> lock(textureMapMutex);
        loaded = loadPacks(directories);
    }
    // The preloaded images and the new matches reach the table on the texture thread.
    if (loaded) {
        waitForReplacements();
    }
    return loaded;
}

bool TextureCache::loadPacks(const std::vector<ReplacementDirectory>& directories) {
    ReplacementTextureMap& replacements = textureMap.replacementMap;
    // What a load on another thread may have brought in since the clear goes too: the packs
    // of this load take the pack indices.
    textureMap.dropReplacements();
    replacements.clear(textureMap.parkedTextures);
    replacements.directories = directories;
    replacements.database = ReplacementDatabase();
    std::vector<PackLoad> packs(directories.size());
    for (size_t i = 0; i < directories.size(); ++i) {
        packs[i].fileSystem = openPack(directories[i]);
        if (packs[i].fileSystem == nullptr) {
            return false;
        }
    }
    // Only a single folder can be edited and saved.
    const bool singleFolder =
        packs.size() == 1 && dynamic_cast<const FileSystemDirectory*>(packs[0].fileSystem.get()) != nullptr;

    // From the last pack to the first: a low-mip image of a later pack wins over an earlier
    // pack's, since the first one met for a path is kept.
    std::set<uint32_t> hashVersions;
    std::vector<std::vector<uint8_t>> lowMipFiles(packs.size());
    for (size_t i = packs.size(); i-- > 0;) {
        PackLoad& pack = packs[i];
        const std::optional<ReplacementDatabase> database = readDatabase(*pack.fileSystem);
        if (database.has_value() && database->configuration.hashVersion <= ReplacementHashVersion) {
            try {
                resolveReplacementPaths(*database, *pack.fileSystem, int32_t(i), pack.resolved, pack.requestedPaths);
            } catch (const std::system_error&) {
                // A sub-folder that cannot be listed: the pack would load with holes.
                return refuse(FolderFailure);
            }
            pack.hashVersion = database->configuration.hashVersion;
            hashVersions.insert(pack.hashVersion);
            if (singleFolder) replacements.database = *database;
        }
        pack.fileSystem->load(LowMipCacheName, lowMipFiles[i]);
    }
    if (!loadLowMipCaches(lowMipFiles)) {
        return false;
    }

    replacements.fileSystems.clear();
    replacements.resolvedPathMaps.clear();
    replacements.packHashVersions.clear();
    replacements.requestedPaths.clear();
    for (PackLoad& pack : packs) {
        replacements.fileSystems.push_back(std::move(pack.fileSystem));
        replacements.resolvedPathMaps.push_back(std::move(pack.resolved));
        replacements.packHashVersions.push_back(pack.hashVersion);
        replacements.requestedPaths.push_back(std::move(pack.requestedPaths));
    }
    replacements.hashVersions.assign(hashVersions.begin(), hashVersions.end());
    replacements.waitingMatches.assign(packs.size(), WaitingMatchMap());
    replacements.databaseEditable = singleFolder;

    // The preloaded images are decoded by the stream threads, in parallel, before the load returns.
    std::vector<StreamRequest> preloads;
    for (size_t i = 0; i < packs.size(); ++i) {
        for (const std::string& path : replacements.requestedPaths[i]) {
            preloads.push_back({int32_t(i), path, true, replacements.loadGeneration, replacements.fileSystems[i]});
        }
    }
    if (!preloads.empty()) {
        pushStreamRequests(preloads);
        waitForStreams(false);
    }
    checkReplacements(true, 0);
    return true;
}

bool TextureCache::loadLowMipCaches(std::vector<std::vector<uint8_t>>& files) {
    ReplacementTextureMap& replacements = textureMap.replacementMap;
    std::vector<StagingBuffer> staging(files.size());
    uint64_t bytes = 0;
    copyCommandList->begin();
    for (size_t i = files.size(); i-- > 0;) {
        if (!files[i].empty() && !loadLowMipCache(copyWorker->device, copyCommandList.get(), files[i], staging[i],
                                                  replacements.lowMipTextures, bytes)) {
            std::fputs("Failed to load low mip cache.\n", stderr);
        }
        std::vector<uint8_t>().swap(files[i]); // the file's memory goes now, not when the load ends
    }
    copyCommandList->end();
    if (replacements.lowMipTextures.empty()) {
        return true;
    }
    // All packs' placeholders go in one submission.
    if (!runCopyList()) {
        for (auto& [path, lowMip] : replacements.lowMipTextures) {
            textureMap.parkedTextures.push_back(std::move(lowMip.texture));
        }
        replacements.lowMipTextures.clear();
        return refuse("Failed to upload the low mip caches of the texture packs.\n");
    }
    replacements.usedBytes += bytes;
    replacements.cachedBytes += bytes;
    return true;
}

} // namespace RO64
