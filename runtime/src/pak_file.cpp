#include "runtime/src/pak_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace runtime {

namespace {

// The system's message for an error number (strerror is not safe on several threads).
std::string error_text(int error) { return std::generic_category().message(error); }

// Reads exactly `size` bytes: 0 on success, else the error number (0 never: a file that
// ends early gives ENODATA).
int read_all(int fd, uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return ENODATA;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The whole image in a file of its own, flushed to the disk before it is closed. Whatever
// was at the path before is unlinked first, so that the write can never reach a FIFO, a
// device or another file through a link.
bool write_fresh_file(const std::filesystem::path& path, const PakImage& image) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, image.data(), image.size());
    const bool synced = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return synced && closed;
}

// Makes a rename in the folder durable.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::filesystem::path with_suffix(const std::filesystem::path& path, const std::string& suffix) {
    std::filesystem::path out = path;
    out += suffix;
    return out;
}

// Never replaces what is at the new name, not even a file moved aside earlier. A file
// system that cannot refuse a replacement itself is asked first.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

PakFileRead read_pak_file(const std::filesystem::path& path, PakImage& image) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; a regular file
    // reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return {PakFileState::missing, {}};
        }
        return {PakFileState::refused, error_text(errno)};
    }
    PakFileRead result{PakFileState::refused, {}};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.reason = error_text(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.reason = "not a regular file";
    } else if (static_cast<uint64_t>(info.st_size) != kControllerPakSize) {
        result.reason = std::to_string(info.st_size) + " bytes, not " + std::to_string(kControllerPakSize);
    } else {
        PakImage read{};
        uint8_t extra = 0;
        if (const int error = read_all(fd, read.data(), read.size()); error != 0) {
            result.reason = error_text(error);
        } else if (::read(fd, &extra, 1) != 0) {
            result.reason = "longer than its size";
        } else {
            image = read;
            result.state = PakFileState::loaded;
        }
    }
    ::close(fd);
    return result;
}

bool write_pak_file(int pak_number, const std::filesystem::path& path, const PakImage& image) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::filesystem::path temp = with_suffix(path, ".tmp");
    if (!write_fresh_file(temp, image)) {
        std::fprintf(stderr, "PAK %d: cannot write %s\n", pak_number, temp.c_str());
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        std::fprintf(stderr, "PAK %d: cannot save %s (%s)\n", pak_number, path.c_str(), error_text(error).c_str());
        return false;
    }
    sync_folder(path.parent_path());
    return true;
}

bool move_pak_file_aside(int pak_number, const std::filesystem::path& path) {
    int error = 0;
    for (int n = 1; n <= 99; ++n) {
        const std::filesystem::path aside = with_suffix(path, n == 1 ? ".bad" : ".bad." + std::to_string(n));
        if (rename_without_replacing(path, aside)) {
            std::fprintf(stderr, "PAK %d: moved %s aside to %s\n", pak_number, path.c_str(), aside.c_str());
            sync_folder(path.parent_path());
            return true;
        }
        error = errno;
        if (error == ENOENT) {
            return true; // gone meanwhile: there is nothing left to keep
        }
        if (error != EEXIST) {
            break;
        }
    }
    std::fprintf(stderr, "PAK %d: cannot move %s aside (%s); this pak is kept in memory only\n", pak_number,
                 path.c_str(), error_text(error).c_str());
    return false;
}

} // namespace runtime
