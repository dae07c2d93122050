#include "ro64/textures/zip_entry_data.h"

#include <algorithm>
#include <climits>
#include <optional>

#define ZLIB_CONST
#include <zlib.h>
#include <zstd.h>

#include "ro64/textures/zip_records.h"

namespace RO64 {

namespace {

// Output of a decompression: a fixed buffer, or a vector that grows as the data comes out up
// to a limit. A stream that wants room past the limit is longer than its entry states.
class Output {
public:
    explicit Output(std::span<uint8_t> fixed) : fixed(fixed), limit(fixed.size()) {}
    Output(std::vector<uint8_t>& growing, uint64_t limit, uint64_t firstSize)
        : growing(&growing), limit(limit), firstSize(std::min(limit, firstSize)) {
        growing.clear();
    }

    uint8_t* data() { return growing != nullptr ? growing->data() : fixed.data(); }
    // The bytes that may be written now.
    uint64_t room() const { return growing != nullptr ? growing->size() : fixed.size(); }
    // The bytes the entry states.
    uint64_t expected() const { return limit; }
    // Makes room past `produced` when all of it is written and the limit is not reached.
    void grow(uint64_t produced) {
        if (growing != nullptr && produced == room() && room() < limit) {
            growing->resize(room() == 0 ? firstSize : std::min(limit, room() * 2));
        }
    }
    void finish(uint64_t produced) {
        if (growing != nullptr) growing->resize(produced);
    }

private:
    std::span<uint8_t> fixed;
    std::vector<uint8_t>* growing = nullptr;
    uint64_t limit = 0;
    uint64_t firstSize = 0;
};

// Raw deflate, fed in pieces that zlib's 32-bit counters can hold. Exactly the expected
// bytes must come out before the stream ends.
bool inflateExactly(std::span<const uint8_t> input, Output& output) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    uint8_t none = 0;
    size_t inputLeft = input.size();
    stream.next_in = input.data();
    uint64_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            stream.avail_in = uInt(std::min<size_t>(inputLeft, UINT_MAX));
            inputLeft -= stream.avail_in;
        }
        // A full output still takes a call: the stream may end without writing more.
        output.grow(produced);
        const uint64_t room = output.room() - produced;
        stream.next_out = room == 0 ? &none : output.data() + produced;
        stream.avail_out = uInt(std::min<uint64_t>(room, UINT_MAX));
        result = inflate(&stream, Z_NO_FLUSH);
        if (room > 0) produced += std::min<uint64_t>(room, UINT_MAX) - stream.avail_out;
    }
    inflateEnd(&stream);
    output.finish(produced);
    return result == Z_STREAM_END && produced == output.expected();
}

// One or more zstd frames, decompressed as a stream so that the output can grow.
bool decompressZstdExactly(std::span<const uint8_t> input, Output& output) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr) return false;
    // Any window that a compressor may choose; the decoder's own buffer only fills with output.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
    uint8_t none = 0;
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    uint64_t produced = 0;
    size_t result = 1; // a frame is under way
    bool failed = false;
    while (!failed && !(result == 0 && in.pos == in.size)) {
        output.grow(produced);
        const uint64_t room = output.room() - produced;
        ZSTD_outBuffer out{room == 0 ? &none : output.data() + produced, size_t(room), 0};
        const size_t inputBefore = in.pos;
        result = ZSTD_decompressStream(context, &out, &in);
        produced += out.pos;
        // No progress: the data ends inside a frame, or it has more to give than there is room for.
        failed = ZSTD_isError(result) || (out.pos == 0 && in.pos == inputBefore && result != 0);
    }
    ZSTD_freeDCtx(context);
    output.finish(produced);
    return !failed && produced == output.expected();
}

// The entry's data in the archive, after its local header.
std::optional<std::span<const uint8_t>> entryData(std::span<const uint8_t> archive, const FileSystemZipEntry& entry) {
    const uint64_t header = entry.localHeaderOffset;
    if (!fits(archive, header, localHeaderSize) || readU32(archive, header) != localHeaderSignature) {
        return std::nullopt;
    }
    const uint64_t data = header + localHeaderSize + readU16(archive, header + 26) + readU16(archive, header + 28);
    if (!fits(archive, data, entry.compressedSize)) return std::nullopt;
    return archive.subspan(data, entry.compressedSize);
}

bool extract(std::span<const uint8_t> input, const FileSystemZipEntry& entry, Output& output) {
    switch (entry.method) {
    case ZipMethod::Stored:
        if (input.size() != output.expected()) return false;
        output.grow(0);
        std::copy(input.begin(), input.end(), output.data());
        return true;
    case ZipMethod::Deflate: return inflateExactly(input, output);
    case ZipMethod::Zstd: return decompressZstdExactly(input, output);
    }
    return false;
}

// The first size of a growing output: the compressed size (the data is there), at least 1 MiB.
constexpr uint64_t FirstGrowingSize = 1 << 20;

} // namespace

bool extractZipEntry(std::span<const uint8_t> archive, const FileSystemZipEntry& entry, uint8_t* destination,
                     size_t destinationSize) {
    if (destinationSize < entry.uncompressedSize) return false;
    const std::optional<std::span<const uint8_t>> input = entryData(archive, entry);
    if (!input) return false;
    Output output(std::span<uint8_t>(destination, entry.uncompressedSize));
    return extract(*input, entry, output);
}

bool readZipEntry(std::span<const uint8_t> archive, const FileSystemZipEntry& entry, std::vector<uint8_t>& bytes) {
    const std::optional<std::span<const uint8_t>> input = entryData(archive, entry);
    if (!input) return false;
    // A stored entry's data lies in the archive whole, so its size is borne out already.
    const uint64_t first = entry.method == ZipMethod::Stored ? entry.uncompressedSize
                                                             : std::max<uint64_t>(input->size(), FirstGrowingSize);
    Output output(bytes, entry.uncompressedSize, first);
    return extract(*input, entry, output);
}

} // namespace RO64
