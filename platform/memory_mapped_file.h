// A whole file mapped read-only into memory, for readers that take it apart in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

// The mapping stays valid until close or destruction; any number of threads may read it
// at once. A file that another process truncates while it is mapped makes reads past its
// new end fault (SIGBUS); nothing here can prevent that on Linux.
class MemoryMappedFile {
public:
    MemoryMappedFile() = default;
    ~MemoryMappedFile();
    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;

    // Maps the whole file. On failure prints one line naming the failed call and its
    // errno to standard error, leaves nothing open and returns false. An empty file, a
    // folder or a FIFO cannot be mapped; opening never blocks.
    bool open(const std::filesystem::path& path);
    void close();

    const uint8_t* data() const { return data_; }
    int64_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    int64_t size_ = 0;
};

} // namespace platform
