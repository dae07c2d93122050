#include "platform/memory_mapped_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void reportFailure(const char* call, const std::filesystem::path& path, int error) {
    std::fprintf(stderr, "%s for %s failed with errno %d (%s).\n", call, path.c_str(), error, std::strerror(error));
}

} // namespace

MemoryMappedFile::~MemoryMappedFile() { close(); }

bool MemoryMappedFile::open(const std::filesystem::path& path) {
    close();
    // O_NONBLOCK: a FIFO in the file's place must not hang the caller; mmap refuses it below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reportFailure("open", path, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reportFailure("fstat", path, errno);
        ::close(fd);
        return false;
    }
    void* view = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    const int mapError = errno;
    // The mapping keeps its own reference to the file.
    ::close(fd);
    if (view == MAP_FAILED) {
        reportFailure("mmap", path, mapError);
        return false;
    }
    data_ = static_cast<const uint8_t*>(view);
    size_ = info.st_size;
    return true;
}

void MemoryMappedFile::close() {
    if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_t(size_));
    data_ = nullptr;
    size_ = 0;
}

} // namespace platform
