// A texture pack that is a folder on disk.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "ro64/textures/file_system.h"

namespace RO64 {

// Only regular files inside the folder are the pack's files: a path that leads out of it
// (through "..", as an absolute path or by a symbolic link) or to anything else (a folder,
// a FIFO, a device) is no file of the pack, so a downloaded pack can neither read the
// user's other files nor block a stream thread. Listing enters sub-folders but not
// symbolic links to folders; a folder that cannot be read (other than one that vanished)
// raises std::filesystem::filesystem_error from begin() or the iterator's increment, since
// a listing with holes would pass for a whole one.
//
// Look-ups keep the canonical form of each folder they pass through, so a plain path
// ("sub/name.png") costs one lstat of its last component, and a full resolution only when
// that is a symbolic link. A folder swapped for a link after it was first looked up is not
// seen: the pack's tree is taken not to change while it is loaded.
class FileSystemDirectory : public FileSystem {
public:
    // Never fails: a missing folder shows only as a pack without files.
    explicit FileSystemDirectory(const std::filesystem::path& basePath);

    using FileSystem::load;
    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    bool load(const std::string& path, uint8_t* destination, size_t destinationSize) const override;
    size_t getSize(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    // "a/../b.png" gives "b.png", a symbolic link its target's path; a path that leaves the
    // pack gives an empty text.
    std::string makeCanonical(const std::string& path) const override;

private:
    // The path's canonical absolute form when it lies inside the pack, and whether it is a
    // regular file when that came out of the resolution for free.
    struct Resolved {
        std::filesystem::path full;
        std::optional<bool> regularFile;
    };
    std::optional<Resolved> resolveInside(const std::string& path) const;
    std::optional<Resolved> packFile(const std::string& path) const;
    // The canonical form of a folder named relative to the root without ".", ".." or empty
    // components; nullopt when it cannot be resolved.
    std::optional<std::filesystem::path> canonicalFolder(const std::string& folder) const;

    std::filesystem::path basePath_;
    std::filesystem::path canonicalBase_;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator_;
    mutable std::shared_mutex foldersMutex_;
    mutable std::unordered_map<std::string, std::filesystem::path> canonicalFolders_;
};

} // namespace RO64
