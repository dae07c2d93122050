// The central directory of a zip archive, read in place from its bytes and checked
// against them, since packs are downloaded files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace RO64 {

enum class ZipMethod : uint32_t {
    Stored = 0,  // zip method 0
    Deflate = 1, // zip method 8, raw deflate
    Zstd = 2,    // zip method 93
};

// One readable file of the archive as the central directory describes it.
struct FileSystemZipEntry {
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0; // kept, never checked: the images' own decoders catch damage
    ZipMethod method = ZipMethod::Stored;
};

using ZipEntryMap = std::unordered_map<std::string, FileSystemZipEntry>;

// Fills entries with the archive's files, named with '/' separators; with a non-empty
// prefix (a folder name with its closing '/') only the names under it, less the prefix.
// Folders and entries of other methods are left out; a later entry of a name replaces an
// earlier one. Reads the end record (within the last 65,557 bytes), its ZIP64 forms and
// the entries' ZIP64 fields. Every offset and size must stay inside the archive, a local
// header and its compressed data must fit, a stored entry's two sizes must agree, and no
// entry may claim more bytes than its method can expand its data to; otherwise the whole
// directory is refused with a reason in error. Local headers are checked when read.
bool readZipCentralDirectory(std::span<const uint8_t> archive, std::string_view prefix, ZipEntryMap& entries,
                             std::string& error);

} // namespace RO64
