/*
 * Serves a pack's files out of one mapped zip archive. create maps the file, reads its directory
 * into a map from name to entry and only then builds the object, so a constructed file system has
 * both in place. Look-ups find the name in that map, and reads hand the entry and the mapped bytes
 * to the extraction functions. Nothing here changes the state after create returns, and the
 * iterators rely on that, since they hold positions in the map.
 */
#include "ro64/textures/file_system_zip.h"

#include <cstdio>

#include "platform/memory_mapped_file.h"
#include "ro64/textures/replacement_text.h"
#include "ro64/textures/zip_central_directory.h"
#include "ro64/textures/zip_entry_data.h"

namespace RO64 {

namespace {

// Holds a bare position in the entry map, so it must not be used after the FileSystemZip that owns
// the map is gone, nor read or advanced at the end.
class FileSystemZipIterator : public FileSystemIteratorImplementation {
public:
    explicit FileSystemZipIterator(ZipEntryMap::const_iterator position) : position_(position) {}
    const std::string& get() override { return position_->first; }
    void increment() override { ++position_; }
    bool equals(const FileSystemIteratorImplementation& other) const override {
        // An iterator of another file system type makes the cast give null and compares unequal.
        const auto* zip = dynamic_cast<const FileSystemZipIterator*>(&other);
        return zip != nullptr && zip->position_ == position_;
    }

private:
    ZipEntryMap::const_iterator position_;
};

// The prefix that entry names must start with: the folder with one closing '/'.
std::string prefixOf(const std::string& basePath) {
    std::string prefix = normalizeSeparators(basePath);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // "pack//" becomes "pack/"; the closing '/' keeps "pack" from also taking in "pack2/a.png". An
    // empty folder or "/" gives an empty prefix.
    return prefix.empty() ? prefix : prefix + '/';
}

} // namespace

struct FileSystemZip::PrivateState {
    ZipEntryMap entries;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator;
    platform::MemoryMappedFile mappedFile;
    std::string basePath; // the prefix of the pack's entries inside the archive
    std::span<const uint8_t> bytes() const { return {mappedFile.data(), size_t(mappedFile.size())}; }
};

std::unique_ptr<FileSystem> FileSystemZip::create(const std::filesystem::path& archivePath,
                                                  const std::string& basePath) {
    auto state = std::make_unique<PrivateState>();
    state->basePath = prefixOf(basePath);
    if (!state->mappedFile.open(archivePath)) return nullptr;
    std::string error;
    // Needs basePath to be set already.
    if (!readZipCentralDirectory(state->bytes(), state->basePath, state->entries, error)) {
        std::fprintf(stderr, "Zip archive %s cannot be read: %s.\n", archivePath.c_str(), error.c_str());
        return nullptr;
    }
    // Taken once the map is filled; moving the unique_ptr below leaves the map at its address, so
    // the position stays valid.
    state->endIterator = std::make_shared<FileSystemZipIterator>(state->entries.cend());
    // std::make_unique cannot reach the private constructor.
    return std::unique_ptr<FileSystem>(new FileSystemZip(std::move(state)));
}

FileSystemZip::FileSystemZip(std::unique_ptr<PrivateState> state) : state_(std::move(state)) {}

// Defined here because destroying the unique_ptr needs the complete PrivateState.
FileSystemZip::~FileSystemZip() = default;

FileSystemIterator FileSystemZip::begin() const {
    // Made anew for each call because increment changes it, whereas end hands out one shared
    // object.
    return FileSystemIterator(std::make_shared<FileSystemZipIterator>(state_->entries.cbegin()));
}

FileSystemIterator FileSystemZip::end() const { return FileSystemIterator(state_->endIterator); }

bool FileSystemZip::load(const std::string& path, uint8_t* destination, size_t destinationSize) const {
    const auto it = state_->entries.find(path);
    return it != state_->entries.end() && extractZipEntry(state_->bytes(), it->second, destination, destinationSize);
}

bool FileSystemZip::readWhole(const std::string& path, size_t size, std::vector<uint8_t>& bytes) const {
    const auto it = state_->entries.find(path);
    if (it == state_->entries.end()) return false;
    if (readZipEntry(state_->bytes(), it->second, bytes)) return true;
    std::fprintf(stderr, "Texture pack file %s cannot be read: its data does not come to the %zu bytes it states.\n",
                 path.c_str(), size);
    // Assigning a new vector gives back the memory of the partial data, which clear() would keep.
    bytes = std::vector<uint8_t>();
    return false;
}

size_t FileSystemZip::getSize(const std::string& path) const {
    const auto it = state_->entries.find(path);
    // 0 stands for a missing file as well as an empty one; exists tells them apart.
    return it == state_->entries.end() ? 0 : size_t(it->second.uncompressedSize);
}

bool FileSystemZip::exists(const std::string& path) const { return state_->entries.contains(path); }

std::string FileSystemZip::makeCanonical(const std::string& path) const { return path; }

} // namespace RO64
