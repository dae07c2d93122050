// The replacement images that the texture cache has loaded, who uses them and the bytes they
// take, with the loaded packs and their look-up structures; images are trimmed
// oldest-released first when they pass the memory limit.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ro64/textures/cached_texture.h"
#include "ro64/textures/file_system.h"
#include "ro64/textures/low_mip_cache.h"
#include "ro64/textures/replacement_database.h"
#include "ro64/textures/replacement_directory.h"
#include "ro64/textures/replacement_work_records.h"

namespace RO64 {

// Matches waiting for a streamed image, by the image's relative path.
using WaitingMatchMap = std::unordered_multimap<std::string, QueuedMatch>;

// Used under the texture cache's map mutex, by every thread. Owns every image in entries and
// lowMipTextures; images leave it only into the parked list that the caller passes (to be
// deleted once no texture lock is held) or through its destructor.
class ReplacementTextureMap {
public:
    // An evictable entry is in unreferencedTextures exactly while its references are 0, and
    // textureEntries leads from its texture back to it. An entry that is not evictable (a
    // preloaded image) stays until the packs are cleared and takes no references.
    struct Entry {
        int32_t fileSystemIndex = 0;
        std::string relativePath;
        std::unique_ptr<CachedTexture> texture;
        uint32_t references = 0;
        bool evictable = false;
        // Position in unreferencedTextures while evictable and unreferenced.
        std::list<CachedTexture*>::iterator unreferencedPosition;
        bool unreferenced = false;
    };

    // Takes in the image of a pack's path. Every image counts as cached; an evictable one
    // starts unreferenced, the first to keep when trimming, and one that is not counts as
    // used at once. An image that the key held before leaves with its bytes into parked and
    // is returned (null when there was none), so that the caller can move the indices that
    // show it to the new one: no image stays reachable from two entries or from none.
    const CachedTexture* add(std::unique_ptr<CachedTexture> texture, int32_t fileSystemIndex,
                             const std::string& relativePath, bool evictable,
                             std::vector<std::unique_ptr<CachedTexture>>& parked);
    // The loaded image of a pack's path, or null.
    CachedTexture* find(int32_t fileSystemIndex, const std::string& relativePath) const;
    // A texture index takes a reference on an evictable image: the first one takes it out of
    // the trimming order and counts its bytes as used. Other images are not counted.
    void reference(const CachedTexture* texture);
    // The reverse of reference: the last one puts the image at the front of the trimming order.
    void release(const CachedTexture* texture);
    // While cachedBytes passes memoryLimit, moves the image released longest ago into parked
    // and forgets that its path was requested, so that it is streamed again when needed.
    void purge(std::vector<std::unique_ptr<CachedTexture>>& parked);
    // Moves every image and placeholder into parked; forgets the packs' requests, waiting
    // matches, hash versions and directories; sets the byte counts to 0, ends editing and
    // starts a new load generation. The packs' file systems, resolved maps and database stay
    // until a load replaces them, but with no hash version left nothing matches them.
    void clear(std::vector<std::unique_ptr<CachedTexture>>& parked);
    // Whether a loaded pack has an image for the hash; the last loaded pack is asked first.
    bool hasReplacement(uint64_t hash) const;

    std::unordered_map<uint64_t, Entry> entries; // by hashReplacementKey
    std::unordered_map<const CachedTexture*, Entry*> textureEntries; // evictable images only
    std::list<CachedTexture*> unreferencedTextures; // most recently released first
    std::vector<uint32_t> hashVersions;             // of the loaded packs, ascending, distinct
    LowMipTextureMap lowMipTextures;
    // Per pack, by its position in the loaded list. A file system is shared with the stream
    // requests that read from it, so that a request in flight outlives an unload.
    std::vector<std::shared_ptr<const FileSystem>> fileSystems;
    std::vector<ReplacementMatchMap> resolvedPathMaps; // by entry hash
    std::vector<uint32_t> packHashVersions;
    std::vector<std::unordered_set<std::string>> requestedPaths; // sent to the stream threads
    std::vector<WaitingMatchMap> waitingMatches;
    std::vector<ReplacementDirectory> directories; // as the last load named them
    uint64_t usedBytes = 0;   // images that cannot be trimmed: referenced, preloaded, placeholders
    uint64_t cachedBytes = 0; // every loaded image and placeholder
    uint64_t memoryLimit = 0;
    // The database of a single loaded folder, which the editing operations change.
    ReplacementDatabase database;
    bool databaseEditable = false;
    // Raised by every clear: matches, stream requests and results carry the generation in
    // which they were made, and those of an earlier one are dropped, since the pack indices
    // they name may now be other packs.
    uint64_t loadGeneration = 0;

private:
    using EntryPosition = std::unordered_map<uint64_t, Entry>::iterator;
    void remove(EntryPosition position, std::vector<std::unique_ptr<CachedTexture>>& parked);
};

} // namespace RO64
