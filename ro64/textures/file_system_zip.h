// A texture pack that is a zip archive, read from one read-only mapping of the file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ro64/textures/file_system.h"

namespace RO64 {

// Entries are stored, deflated or zstd-compressed; every read copies or decompresses
// straight from the mapping into the caller's buffer, so stream threads read at once
// without a lock. Names use '/' whatever separator the archive stored.
class FileSystemZip : public FileSystem {
public:
    // Maps the archive and reads its central directory. basePath names a folder inside the
    // archive that becomes the pack's root (empty: the archive's root). Null, after one
    // line on standard error, when the file cannot be mapped or its directory is damaged.
    static std::unique_ptr<FileSystem> create(const std::filesystem::path& archivePath, const std::string& basePath);
    ~FileSystemZip() override;

    using FileSystem::load;
    FileSystemIterator begin() const override;
    FileSystemIterator end() const override;
    bool load(const std::string& path, uint8_t* destination, size_t destinationSize) const override;
    size_t getSize(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    // Names are compared exactly, so the canonical form is the path itself.
    std::string makeCanonical(const std::string& path) const override;

protected:
    // Decompresses into bytes as the data comes out, so that an entry that states more than its
    // data holds takes only what came out; such an entry fails with one line on standard error.
    bool readWhole(const std::string& path, size_t size, std::vector<uint8_t>& bytes) const override;

private:
    struct PrivateState;
    explicit FileSystemZip(std::unique_ptr<PrivateState> state);
    std::unique_ptr<PrivateState> state_;
};

} // namespace RO64
