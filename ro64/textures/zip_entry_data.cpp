#include "ro64/textures/zip_entry_data.h"

#include <algorithm>
#include <climits>

#define ZLIB_CONST
#include <zlib.h>
#include <zstd.h>

#include "ro64/textures/zip_records.h"

namespace RO64 {

namespace {

// Raw deflate, fed in pieces that zlib's 32-bit counters can hold. Exactly output.size()
// bytes must come out before the stream ends.
bool inflateExactly(std::span<const uint8_t> input, std::span<uint8_t> output) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    uint8_t none = 0;
    stream.next_out = output.empty() ? &none : output.data();
    size_t inputLeft = input.size();
    size_t outputLeft = output.size();
    stream.next_in = input.data();
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = uInt(std::min<size_t>(inputLeft, UINT_MAX));
            inputLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0 && outputLeft > 0) {
            stream.avail_out = uInt(std::min<size_t>(outputLeft, UINT_MAX));
            outputLeft -= stream.avail_out;
        }
        result = inflate(&stream, Z_NO_FLUSH);
    }
    const bool exact = result == Z_STREAM_END && stream.avail_out == 0 && outputLeft == 0;
    inflateEnd(&stream);
    return exact;
}

bool decompressZstdExactly(std::span<const uint8_t> input, std::span<uint8_t> output) {
    uint8_t none = 0;
    const size_t result =
        ZSTD_decompress(output.empty() ? &none : output.data(), output.size(), input.data(), input.size());
    return !ZSTD_isError(result) && result == output.size();
}

} // namespace

bool extractZipEntry(std::span<const uint8_t> archive, const FileSystemZipEntry& entry, uint8_t* destination,
                     size_t destinationSize) {
    if (destinationSize < entry.uncompressedSize) return false;
    const uint64_t header = entry.localHeaderOffset;
    if (!fits(archive, header, localHeaderSize) || readU32(archive, header) != localHeaderSignature) return false;
    const uint64_t data = header + localHeaderSize + readU16(archive, header + 26) + readU16(archive, header + 28);
    if (!fits(archive, data, entry.compressedSize)) return false;
    const std::span<const uint8_t> input = archive.subspan(data, entry.compressedSize);
    const std::span<uint8_t> output(destination, entry.uncompressedSize);
    switch (entry.method) {
    case ZipMethod::Stored:
        if (input.size() != output.size()) return false;
        std::copy(input.begin(), input.end(), output.begin());
        return true;
    case ZipMethod::Deflate: return inflateExactly(input, output);
    case ZipMethod::Zstd: return decompressZstdExactly(input, output);
    }
    return false;
}

} // namespace RO64
