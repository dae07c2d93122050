/*
 * Builds small zip archives in memory. makeTestZip appends a local header and payload per entry to
 * one string while collecting the matching central records in another, then joins the two and
 * closes with the end record. Sizes and offsets stated in a TestZipEntry reach the central records
 * alone, so local headers keep the real sizes. Numbers go through put, which makes the output
 * little-endian on any host.
 */
#include "tests/textures/test_zip_writer.h"

#include <zlib.h>
#include <zstd.h>

namespace {

// T sets the field's width, so callers name it: put<uint16_t>(out, 0x0304) appends 04, then 03.
template <typename T>
void put(std::string& out, T value) {
    for (size_t i = 0; i < sizeof value; ++i) out.push_back(char((uint64_t(value) >> (8 * i)) & 0xFF));
}

} // namespace

std::string deflateRaw(const std::string& data) {
    z_stream stream{};
    // Negative window bits leave out the zlib header and checksum, which a zip entry of method 8
    // must not have.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after the set-up; a buffer of
    // that size lets one Z_FINISH call complete.
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string compressZstd(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

std::string makeTestZip(const std::vector<TestZipEntry>& entries, const TestZipDamage& damage) {
    std::string archive;
    std::string central;
    for (const TestZipEntry& entry : entries) {
        // A given payload wins over the method, so the method number may disagree with the bytes
        // stored.
        const std::string payload = entry.payload ? *entry.payload
                                    : entry.method == 8  ? deflateRaw(entry.data)
                                    : entry.method == 93 ? compressZstd(entry.data)
                                                         : entry.data;
        const auto* bytes = reinterpret_cast<const Bytef*>(entry.data.data());
        // Taken over the uncompressed data, even when a payload replaces the compressed bytes.
        const uint32_t crc = uint32_t(crc32(0, bytes, uInt(entry.data.size())));
        const uint64_t compressed = entry.statedCompressedSize.value_or(payload.size());
        const uint64_t uncompressed = entry.statedUncompressedSize.value_or(entry.data.size());
        // Must be read before the local header is appended, while the archive's size is still this
        // entry's start.
        const uint64_t offset = entry.statedLocalHeaderOffset.value_or(archive.size());
        const uint16_t version = entry.method == 93 ? 63 : entry.zip64 ? 45 : 20;

        put<uint32_t>(archive, 0x04034b50);
        put<uint16_t>(archive, version);
        put<uint16_t>(archive, 0);                 // flags
        put<uint16_t>(archive, entry.method);
        put<uint32_t>(archive, 0x5A210000);        // 2025-01-01 00:00
        put<uint32_t>(archive, crc);
        put<uint32_t>(archive, uint32_t(payload.size()));
        put<uint32_t>(archive, uint32_t(entry.data.size()));
        put<uint16_t>(archive, uint16_t(entry.name.size()));
        put<uint16_t>(archive, 0);
        archive += entry.name;
        archive += payload;

        std::string extra;
        if (entry.zip64) {
            put<uint16_t>(extra, 0x0001);
            put<uint16_t>(extra, 24);
            // The format fixes this order: uncompressed size, compressed size, offset.
            put<uint64_t>(extra, uncompressed);
            put<uint64_t>(extra, compressed);
            put<uint64_t>(extra, offset);
            if (entry.zip64ExtraBytes) {
                // Keeps the 4 bytes of id and length: a count of 8 leaves 12 bytes, with the
                // uncompressed size alone.
                extra.resize(4 + *entry.zip64ExtraBytes);
                extra[2] = char(*entry.zip64ExtraBytes);
            }
        }
        // All ones in a 32-bit field sends the reader to the ZIP64 field for the value.
        const auto field32 = [&](uint64_t value) { return entry.zip64 ? 0xFFFFFFFFu : uint32_t(value); };
        put<uint32_t>(central, 0x02014b50);
        put<uint16_t>(central, 0x0300 | version); // made on Unix
        put<uint16_t>(central, version);
        put<uint16_t>(central, 0);
        put<uint16_t>(central, entry.method);
        put<uint32_t>(central, 0x5A210000);
        put<uint32_t>(central, crc);
        put<uint32_t>(central, field32(compressed));
        put<uint32_t>(central, field32(uncompressed));
        put<uint16_t>(central, uint16_t(entry.name.size()));
        put<uint16_t>(central, uint16_t(extra.size()));
        put<uint16_t>(central, 0);                 // comment
        put<uint16_t>(central, 0);                 // disk
        put<uint16_t>(central, 0);                 // internal attributes
        put<uint32_t>(central, 0100644u << 16);    // a regular file, rw-r--r--
        put<uint32_t>(central, field32(offset));
        central += entry.name;
        central += extra;
    }
    // The directory starts where the local entries end, so this is read before central is
    // appended.
    const uint64_t directoryOffset = damage.directoryOffset.value_or(archive.size());
    const uint16_t count = damage.entryCount.value_or(uint16_t(entries.size()));
    archive += central;
    put<uint32_t>(archive, 0x06054b50);
    put<uint16_t>(archive, 0);
    put<uint16_t>(archive, 0);
    put<uint16_t>(archive, count);
    put<uint16_t>(archive, count);
    put<uint32_t>(archive, uint32_t(central.size()));
    put<uint32_t>(archive, uint32_t(directoryOffset));
    put<uint16_t>(archive, 0);
    return archive;
}
