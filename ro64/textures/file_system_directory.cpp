#include "ro64/textures/file_system_directory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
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

// Whether path is relative and made of plain names only: no "." or ".." and no empty
// component (a leading, doubled or trailing '/').
bool plainRelativePath(const std::string& path) {
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string_view name(path.data() + start, end - start);
        if (name.empty() || name == "." || name == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// Folders kept per pack; past this many (only links that loop back into the pack make
// that many names for folders) look-ups resolve without keeping more.
constexpr size_t MaximumCachedFolders = 65536;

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

std::optional<fs::path> FileSystemDirectory::canonicalFolder(const std::string& folder) const {
    {
        std::shared_lock lock(foldersMutex_);
        const auto found = canonicalFolders_.find(folder);
        if (found != canonicalFolders_.end()) return found->second;
    }
    char resolved[PATH_MAX];
    const fs::path joined = folder.empty() ? basePath_ : basePath_ / folder;
    if (::realpath(joined.c_str(), resolved) == nullptr) return std::nullopt;
    fs::path canonical(resolved);
    std::unique_lock lock(foldersMutex_);
    if (canonicalFolders_.size() < MaximumCachedFolders) canonicalFolders_.emplace(folder, canonical);
    return canonical;
}

std::optional<FileSystemDirectory::Resolved> FileSystemDirectory::resolveInside(const std::string& path) const {
    if (plainRelativePath(path)) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        if (const std::optional<fs::path> canonical = canonicalFolder(folder)) {
            fs::path full = *canonical / path.substr(slash == std::string::npos ? 0 : slash + 1);
            struct stat info {};
            const bool found = ::lstat(full.c_str(), &info) == 0;
            // A missing name is taken as it stands, as is anything but a link; a link, or a
            // folder that is none (ENOTDIR), goes the long way below.
            if ((found && !S_ISLNK(info.st_mode)) || (!found && errno == ENOENT)) {
                const fs::path relative = full.lexically_relative(canonicalBase_);
                if (relative.empty() || *relative.begin() == "..") return std::nullopt;
                return Resolved{std::move(full), found && S_ISREG(info.st_mode)};
            }
        }
    }
    std::optional<fs::path> full = canonicalInside(canonicalBase_, basePath_ / path);
    if (!full) return std::nullopt;
    return Resolved{std::move(*full), std::nullopt};
}

// A regular file of the pack; nullopt for everything else, a FIFO included.
std::optional<FileSystemDirectory::Resolved> FileSystemDirectory::packFile(const std::string& path) const {
    if (path.empty()) return std::nullopt;
    std::optional<Resolved> resolved = resolveInside(path);
    if (!resolved) return std::nullopt;
    if (!resolved->regularFile) {
        std::error_code error;
        resolved->regularFile = fs::is_regular_file(resolved->full, error);
    }
    if (!*resolved->regularFile) return std::nullopt;
    return resolved;
}

bool FileSystemDirectory::load(const std::string& path, uint8_t* destination, size_t destinationSize) const {
    const std::optional<Resolved> file = packFile(path);
    if (!file) return false;
    // Non-blocking and checked again after opening: the file may have been swapped for a
    // FIFO since the check.
    const int fd = ::open(file->full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    platform::read_exactly_to_end(fd, destination, destinationSize);
    ::close(fd);
    return ok;
}

size_t FileSystemDirectory::getSize(const std::string& path) const {
    const std::optional<Resolved> file = packFile(path);
    std::error_code error;
    const uintmax_t size = file ? fs::file_size(file->full, error) : 0;
    return error ? 0 : size_t(size);
}

bool FileSystemDirectory::exists(const std::string& path) const { return packFile(path).has_value(); }

std::string FileSystemDirectory::makeCanonical(const std::string& path) const {
    const std::optional<Resolved> resolved = resolveInside(path);
    return resolved ? resolved->full.lexically_relative(canonicalBase_).generic_string() : std::string();
}

} // namespace RO64
