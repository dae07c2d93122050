#include "ro64/textures/replacement_database_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ro64/textures/replacement_database_json.h"

namespace RO64 {

namespace {

namespace fs = std::filesystem;

bool failed(int error) {
    std::fprintf(stderr, "%s\n", std::strerror(error));
    return false;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Writes bytes to a file that does not exist yet and flushes them to the disk. A file of
// that name is removed first, so that a link planted under it is replaced, not followed.
bool writeNewFile(const fs::path& path, const uint8_t* data, size_t size) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return failed(errno);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return failed(errno);
    }
    int error = writeAll(fd, data, size) && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(path.c_str());
        return failed(error);
    }
    return true;
}

// "ro64.json.old" becomes the current "ro64.json": a second name for the same file where
// the file system allows it, else a copy.
bool keepPreviousDatabase(const fs::path& current, const fs::path& previous) {
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
        return failed(errno);
    }
    if (::link(current.c_str(), previous.c_str()) == 0) {
        return true;
    }
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return failed(errno);
    }
    const int fd = ::open(current.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed(errno);
    }
    std::string bytes;
    char chunk[65536];
    ssize_t count;
    while ((count = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (count < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        bytes.append(chunk, size_t(count));
    }
    ::close(fd);
    return writeNewFile(previous, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

bool saveReplacementDatabaseFile(const fs::path& folder, const ReplacementDatabase& database) {
    std::string text;
    try {
        text = replacementDatabaseText(database);
    } catch (const nlohmann::json::exception& error) {
        std::fprintf(stderr, "JSON writing error: %s\n", error.what());
        return false;
    }

    const fs::path current = folder / "ro64.json";
    const fs::path written = folder / "ro64.json.new";
    const fs::path previous = folder / "ro64.json.old";
    // Whether there is a database to keep is known before anything changes.
    struct stat info {};
    const bool hasCurrent = ::lstat(current.c_str(), &info) == 0;
    if (!hasCurrent && errno != ENOENT) {
        return failed(errno);
    }
    if (!writeNewFile(written, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        return false;
    }
    if (hasCurrent && !keepPreviousDatabase(current, previous)) {
        return false;
    }
    if (::rename(written.c_str(), current.c_str()) != 0) {
        return failed(errno);
    }
    // The names' changes reach the disk with the folder's own entry.
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace RO64
