// The file system of a texture pack: a folder or a zip archive, seen as a fixed set of
// files named by UTF-8 paths relative to the pack's root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RO64 {

// One enumeration position. Used by one thread at a time.
class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's path relative to the root, '/' separators, UTF-8.
    virtual const std::string& get() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation& other) const = 0;
};

// A begin/end iterator over a pack's files (never its folders). Copies share their
// position; an iterator must not outlive its file system.
class FileSystemIterator {
public:
    explicit FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> implementation)
        : implementation_(std::move(implementation)) {}

    const std::string& operator*() const { return implementation_->get(); }
    FileSystemIterator& operator++() {
        implementation_->increment();
        return *this;
    }
    bool operator==(const FileSystemIterator& other) const { return implementation_->equals(*other.implementation_); }

private:
    std::shared_ptr<FileSystemIteratorImplementation> implementation_;
};

// The largest file a pack needs: a replacement image of 16384 × 16384 RGBA8 texels with its
// whole mip chain (4^15 + 4^14 + ... + 4 bytes), in a DDS file with its 148-byte extended
// header: 1,431,655,912 bytes. The database and the low-mip cache are held to the same size,
// far above what either reaches.
constexpr uint64_t MaxPackFileBytes = ((uint64_t(1) << 32) - 4) / 3 + 148;

// Nothing changes after construction: every operation may be called by several threads
// at once. Paths are UTF-8 and relative to the pack's root.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() const = 0;
    virtual FileSystemIterator end() const = 0;
    // Reads the whole file into destination, whose size is the one that getSize gave. A
    // zip pack also takes a larger buffer and leaves its tail alone; a folder pack fails
    // when its file no longer has that size. False when the file is missing, the buffer
    // too small, or the file cannot be read whole.
    virtual bool load(const std::string& path, uint8_t* destination, size_t destinationSize) const = 0;
    // The file's size in bytes, 0 when there is no such file.
    virtual size_t getSize(const std::string& path) const = 0;
    virtual bool exists(const std::string& path) const = 0;
    // The canonical relative form of path inside the pack, or an empty text when there is none.
    virtual std::string makeCanonical(const std::string& path) const = 0;

    // The whole file into bytes, resized to its size. False for a missing or empty file, for
    // one larger than MaxPackFileBytes or too large to hold in memory (with one line on
    // standard error), and for one that readWhole cannot read.
    bool load(const std::string& path, std::vector<uint8_t>& bytes) const;

protected:
    // Reads the file of `size` bytes (at most MaxPackFileBytes) into bytes: by default sized
    // at once and filled by load.
    virtual bool readWhole(const std::string& path, size_t size, std::vector<uint8_t>& bytes) const;
};

} // namespace RO64
