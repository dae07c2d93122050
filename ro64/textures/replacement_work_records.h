// What the texture cache's threads hand one another about replacement images: matches
// waiting to be resolved, requests to the stream threads and the images they return, and
// the assignments that a texture-thread pass makes. Each names a pack by its index, and
// matches and streams carry the load generation in which that index was valid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ro64/textures/cached_texture.h"
#include "ro64/textures/file_system.h"
#include "ro64/textures/replacement_database.h"

namespace RO64 {

// A match for one cached texture. The texture's own hash, its key in the table, is the
// match's hash unless the pack names textures by an older hash version.
struct QueuedMatch {
    ReplacementMatch match;
    uint64_t textureHash = 0;
    uint64_t loadGeneration = 0;
};

struct StreamRequest {
    int32_t fileSystemIndex = 0;
    std::string relativePath;
    bool preloaded = false; // from pack loading: the image stays for the life of the packs
    uint64_t loadGeneration = 0;
    // The pack to read from, kept alive by the request even when the packs are unloaded.
    std::shared_ptr<const FileSystem> fileSystem;
};

struct StreamResult {
    std::unique_ptr<CachedTexture> texture; // decoded and uploaded, in the copy-destination layout
    int32_t fileSystemIndex = 0;
    std::string relativePath;
    bool preloaded = false;
    uint64_t loadGeneration = 0;
};

// One replacement for the textures of a hash, applied at the end of the pass that made it,
// and dropped then if its image has left the replacement map meanwhile.
struct ReplacementAssignment {
    uint64_t hash = 0;
    CachedTexture* texture = nullptr;
    ReplacementShift shift = ReplacementShift::None;
    bool referenced = false;  // the index holds a reference on the image
    bool placeholder = false; // a low-mip image, found by relativePath alone
    int32_t fileSystemIndex = 0;
    std::string relativePath;
};

} // namespace RO64
