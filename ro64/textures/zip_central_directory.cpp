/*
 * Lists a zip archive's files starting from its tail: the end record, or the ZIP64 record that
 * overrides it, locates the central directory, whose records are then walked in order. Ranges are
 * checked against the archive before they are sliced, and the first bad one stops the walk with a
 * reason in error. The map is filled along the way and not cleared on failure, so after a false
 * result it can still hold the files read before the bad record.
 */
#include "ro64/textures/zip_central_directory.h"

#include <algorithm>
#include <optional>

#include "ro64/textures/zip_records.h"

namespace RO64 {

namespace {

constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64EndSignature = 0x06064b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint64_t endSize = 22;
constexpr uint64_t zip64EndSize = 56;
constexpr uint64_t zip64LocatorSize = 20;
constexpr uint64_t centralSize = 46;
constexpr uint64_t longestComment = 0xFFFF;
constexpr uint16_t zip64ExtraId = 0x0001;
constexpr uint32_t dosFolderAttribute = 0x10;

// Upper bounds of the output per input byte: deflate emits at most 258 bytes per
// length code, which takes at least two bits (1032:1 in all); a zstd block of up to 128
// KiB can be one repeated byte behind a four-byte header (32768:1).
constexpr uint64_t deflateRatio = 1032;
constexpr uint64_t zstdRatio = 32768;

struct Directory {
    uint64_t entryCount = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

std::optional<uint64_t> findEndRecord(std::span<const uint8_t> archive) {
    if (archive.size() < endSize) return std::nullopt;
    const uint64_t last = archive.size() - endSize;
    const uint64_t first = last > longestComment ? last - longestComment : 0;
    // The search runs backwards from the last place a record can fit. Testing at before
    // decrementing it lets the loop visit offset 0 without the unsigned counter wrapping.
    for (uint64_t at = last + 1; at-- > first;) {
        if (readU32(archive, at) != endSignature) continue;
        // A signature whose comment would run past the archive is taken for chance bytes and the
        // search goes on. In a 100-byte archive a record at 78 passes only with a comment length
        // of 0.
        if (at + endSize + readU16(archive, at + 20) <= archive.size()) return at;
    }
    return std::nullopt;
}

bool readDirectory(std::span<const uint8_t> archive, Directory& directory, std::string& error) {
    const std::optional<uint64_t> end = findEndRecord(archive);
    if (!end) {
        error = "no end of central directory record";
        return false;
    }
    directory.entryCount = readU16(archive, *end + 10);
    directory.size = readU32(archive, *end + 12);
    directory.offset = readU32(archive, *end + 16);
    // The locator, when present, sits directly in front of the end record. Its 64-bit record then
    // replaces all three values, whatever the shorter fields held.
    if (*end >= zip64LocatorSize && readU32(archive, *end - zip64LocatorSize) == zip64LocatorSignature) {
        const uint64_t record = readU64(archive, *end - zip64LocatorSize + 8);
        if (!fits(archive, record, zip64EndSize) || readU32(archive, record) != zip64EndSignature) {
            error = "the ZIP64 end record lies outside the archive or is damaged";
            return false;
        }
        directory.entryCount = readU64(archive, record + 32);
        directory.size = readU64(archive, record + 40);
        directory.offset = readU64(archive, record + 48);
    }
    if (!fits(archive, directory.offset, directory.size)) {
        error = "the central directory lies outside the archive";
        return false;
    }
    // Bounds the count before the caller reserves map space for it: a directory of 460 bytes can
    // claim at most 10 entries. Dividing avoids the overflow that multiplying a 64-bit count could
    // cause.
    if (directory.entryCount > directory.size / centralSize) {
        error = "the central directory is too small for its entry count";
        return false;
    }
    return true;
}

// The ZIP64 extra field holds, in this order, each of the values whose 32-bit field is
// all ones.
bool readZip64Fields(std::span<const uint8_t> extra, uint64_t& uncompressed, uint64_t& compressed,
                     uint64_t& localOffset) {
    constexpr uint32_t marker = 0xFFFFFFFF;
    uint64_t* const wanted[] = {uncompressed == marker ? &uncompressed : nullptr,
                                compressed == marker ? &compressed : nullptr,
                                localOffset == marker ? &localOffset : nullptr};
    // With nothing marked the extra field is not parsed at all, so its contents cannot fail the
    // entry.
    if (std::none_of(std::begin(wanted), std::end(wanted), [](uint64_t* w) { return w != nullptr; })) return true;
    for (uint64_t at = 0; at + 4 <= extra.size();) {
        const uint16_t id = readU16(extra, at);
        const uint16_t length = readU16(extra, at + 2);
        if (!fits(extra, at + 4, length)) return false;
        if (id == zip64ExtraId) {
            uint64_t field = at + 4;
            for (uint64_t* value : wanted) {
                // An unmarked value takes no room in the field. If only the compressed size and
                // the offset are marked, they are the first and second eight bytes.
                if (value == nullptr) continue;
                if (field + 8 > at + 4 + length) return false;
                *value = readU64(extra, field);
                field += 8;
            }
            return true;
        }
        at += 4 + uint64_t(length);
    }
    // A value was marked but no ZIP64 field supplies it, so the real size or offset is unknown and
    // the entry counts as damaged.
    return false;
}

bool plausibleSizes(ZipMethod method, uint64_t compressed, uint64_t uncompressed) {
    switch (method) {
    case ZipMethod::Stored: return compressed == uncompressed;
    // Dividing keeps a huge compressed size from overflowing a product. Rounding down leaves slack
    // of less than one ratio: 10 compressed bytes allow up to 11,351 uncompressed.
    case ZipMethod::Deflate: return uncompressed / deflateRatio <= compressed;
    case ZipMethod::Zstd: return uncompressed / zstdRatio <= compressed;
    }
    return false;
}

std::optional<ZipMethod> methodOf(uint16_t zipMethod) {
    switch (zipMethod) {
    case 0: return ZipMethod::Stored;
    case 8: return ZipMethod::Deflate;
    case 93: return ZipMethod::Zstd;
    default: return std::nullopt;
    }
}

} // namespace

bool readZipCentralDirectory(std::span<const uint8_t> archive, std::string_view prefix, ZipEntryMap& entries,
                             std::string& error) {
    Directory directory;
    if (!readDirectory(archive, directory, error)) return false;
    const std::span<const uint8_t> central = archive.subspan(directory.offset, directory.size);
    entries.reserve(directory.entryCount);
    uint64_t at = 0;
    for (uint64_t index = 0; index < directory.entryCount; ++index) {
        if (!fits(central, at, centralSize) || readU32(central, at) != centralSignature) {
            error = "central directory entry " + std::to_string(index) + " is damaged";
            return false;
        }
        const uint16_t zipMethod = readU16(central, at + 10);
        FileSystemZipEntry entry;
        entry.crc32 = readU32(central, at + 16);
        entry.compressedSize = readU32(central, at + 20);
        entry.uncompressedSize = readU32(central, at + 24);
        const uint16_t nameLength = readU16(central, at + 28);
        const uint16_t extraLength = readU16(central, at + 30);
        const uint16_t commentLength = readU16(central, at + 32);
        const uint32_t attributes = readU32(central, at + 38);
        entry.localHeaderOffset = readU32(central, at + 42);
        // The sum is 64-bit and the three lengths are 16-bit, so it cannot wrap. It must fit
        // before the name and extra field are sliced.
        const uint64_t recordSize = centralSize + nameLength + extraLength + commentLength;
        if (!fits(central, at, recordSize) ||
            !readZip64Fields(central.subspan(at + centralSize + nameLength, extraLength), entry.uncompressedSize,
                             entry.compressedSize, entry.localHeaderOffset)) {
            error = "central directory entry " + std::to_string(index) + " is damaged";
            return false;
        }
        std::string name(reinterpret_cast<const char*>(central.data() + at + centralSize), nameLength);
        // Advances before the filters below, so that a skipped entry still moves the walk to the
        // next record.
        at += recordSize;

        // Must come before the folder and prefix tests, which look for '/': with prefix "tex/",
        // the name "tex\a.png" becomes the key "a.png".
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::optional<ZipMethod> method = methodOf(zipMethod);
        if (name.empty() || name.back() == '/' || (attributes & dosFolderAttribute) || !method) continue;
        if (!name.starts_with(prefix)) continue;
        entry.method = *method;
        // Only entries that passed the filters are checked here, so a skipped one cannot refuse
        // the archive through its sizes. Checking the header first also keeps the sum in the next
        // check from wrapping.
        if (!fits(archive, entry.localHeaderOffset, localHeaderSize) ||
            !fits(archive, entry.localHeaderOffset + localHeaderSize, entry.compressedSize) ||
            !plausibleSizes(entry.method, entry.compressedSize, entry.uncompressedSize)) {
            error = "the offsets or sizes of " + name + " do not fit the archive";
            return false;
        }
        // The key is not empty when the prefix is empty or ends in '/', because empty names and
        // names ending in '/' were dropped above.
        entries.insert_or_assign(name.substr(prefix.size()), entry);
    }
    return true;
}

} // namespace RO64
