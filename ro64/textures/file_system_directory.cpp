#include "ro64/textures/file_system_directory.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_image.h"

namespace RO64 {

namespace fs = std::filesystem;

namespace {

// The absolute form of path with "." and ".." and symbolic links resolved as far as it
// exists, the rest taken lexically (what std::filesystem::weakly_canonical gives, at a
// fraction of its system calls: packs look up every entry of their database this way).
std::optional<fs::path> weaklyCanonical(const fs::path& path) {
    std::error_code error;
    fs::path existing = fs::absolute(path, error);
    if (error) return std::nullopt;
    fs::path rest;
    while (true) {
        char resolved[PATH_MAX];
        if (::realpath(existing.c_str(), resolved) != nullptr)
            return rest.empty() ? fs::path(resolved) : (fs::path(resolved) / rest).lexically_normal();
        if (!existing.has_relative_path()) return std::nullopt;
        rest = rest.empty() ? existing.filename() : existing.filename() / rest;
        existing = existing.parent_path();
    }
}

// The canonical form of joined, when it lies inside the canonical root.
std::optional<fs::path> canonicalInside(const fs::path& canonicalBase, const fs::path& joined) {
    std::optional<fs::path> full = weaklyCanonical(joined);
    if (!full) return std::nullopt;
    const fs::path relative = full->lexically_relative(canonicalBase);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return full;
}

// A regular file of the pack; nullopt for everything else, a FIFO included.
std::optional<fs::path> packFile(const fs::path& basePath, const fs::path& canonicalBase, const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::optional<fs::path> full = canonicalInside(canonicalBase, basePath / path);
    std::error_code error;
    if (!full || !fs::is_regular_file(*full, error)) return std::nullopt;
    return full;
}

// A depth-first walk over the pack's regular files, one open folder per level.
class DirectoryWalk {
public:
    DirectoryWalk(const fs::path& basePath, const fs::path& canonicalBase) : canonicalBase_(canonicalBase) {
        enter(basePath, "");
        advance();
    }

    bool atEnd() const { return levels_.empty(); }
    const std::string& current() const { return current_; }

    void advance() {
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.entries == fs::directory_iterator()) {
                levels_.pop_back();
                continue;
            }
            const fs::directory_entry entry = *level.entries;
            const std::string relative = level.prefix + entry.path().filename().string();
            std::error_code error;
            level.entries.increment(error);
            if (error) {
                fail("directory iterator cannot advance", entry.path().parent_path(), error);
                level.entries = fs::directory_iterator(); // the folder vanished meanwhile
            }
            // `level` may dangle from here on: entering pushes onto levels_.
            const fs::file_status status = entry.symlink_status(error);
            if (error) {
                fail("cannot read the status of", entry.path(), error);
                continue;
            }
            if (fs::is_directory(status)) {
                enter(entry.path(), relative + "/");
            } else if (fs::is_regular_file(status) || (fs::is_symlink(status) && linksToPackFile(entry.path()))) {
                current_ = relative;
                return;
            }
        }
    }

private:
    struct Level {
        fs::directory_iterator entries;
        std::string prefix; // the folder's path relative to the root, with a closing '/'
    };

    void enter(const fs::path& folder, std::string prefix) {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) {
            fail("directory iterator cannot open directory", folder, error);
            return; // the folder vanished meanwhile
        }
        levels_.push_back({std::move(entries), std::move(prefix)});
    }

    bool linksToPackFile(const fs::path& link) const {
        const std::optional<fs::path> target = canonicalInside(canonicalBase_, link);
        std::error_code error;
        return target && fs::is_regular_file(*target, error);
    }

    // A folder or entry that vanished since it was listed is no error; any other is.
    static void fail(const char* operation, const fs::path& path, const std::error_code& error) {
        if (error != std::errc::no_such_file_or_directory) {
            throw fs::filesystem_error(operation, path, error);
        }
    }

    fs::path canonicalBase_;
    std::vector<Level> levels_;
    std::string current_;
};

class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    explicit FileSystemDirectoryIterator(std::shared_ptr<DirectoryWalk> walk) : walk_(std::move(walk)) {
        if (walk_ && walk_->atEnd()) walk_.reset();
    }

    const std::string& get() override { return walk_->current(); }
    void increment() override {
        walk_->advance();
        if (walk_->atEnd()) walk_.reset();
    }
    // An exhausted walk equals the end iterator: both hold none.
    bool equals(const FileSystemIteratorImplementation& other) const override {
        const auto* directory = dynamic_cast<const FileSystemDirectoryIterator*>(&other);
        return directory != nullptr && directory->walk_ == walk_;
    }

private:
    std::shared_ptr<DirectoryWalk> walk_;
};

} // namespace

FileSystemDirectory::FileSystemDirectory(const fs::path& basePath)
    : basePath_(basePath), endIterator_(std::make_shared<FileSystemDirectoryIterator>(nullptr)) {
    canonicalBase_ = weaklyCanonical(basePath).value_or(fs::path());
}

FileSystemIterator FileSystemDirectory::begin() const {
    return FileSystemIterator(
        std::make_shared<FileSystemDirectoryIterator>(std::make_shared<DirectoryWalk>(basePath_, canonicalBase_)));
}

FileSystemIterator FileSystemDirectory::end() const { return FileSystemIterator(endIterator_); }

bool FileSystemDirectory::load(const std::string& path, uint8_t* destination, size_t destinationSize) const {
    const std::optional<fs::path> full = packFile(basePath_, canonicalBase_, path);
    if (!full) return false;
    // Non-blocking and checked again after opening: the file may have been swapped for a
    // FIFO since the check.
    const int fd = ::open(full->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    platform::read_exactly_to_end(fd, destination, destinationSize);
    ::close(fd);
    return ok;
}

size_t FileSystemDirectory::getSize(const std::string& path) const {
    const std::optional<fs::path> full = packFile(basePath_, canonicalBase_, path);
    std::error_code error;
    const uintmax_t size = full ? fs::file_size(*full, error) : 0;
    return error ? 0 : size_t(size);
}

bool FileSystemDirectory::exists(const std::string& path) const {
    return packFile(basePath_, canonicalBase_, path).has_value();
}

std::string FileSystemDirectory::makeCanonical(const std::string& path) const {
    const std::optional<fs::path> full = canonicalInside(canonicalBase_, basePath_ / path);
    return full ? full->lexically_relative(canonicalBase_).generic_string() : std::string();
}

} // namespace RO64
