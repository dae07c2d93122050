/*
 * Builds a zip archive in memory from a list of entries, without compression. One pass writes each
 * entry's local header and data to the output while collecting its central directory record
 * separately. The directory and the end record follow, so their offsets are known by then.
 */
#include "zip_writer.h"

#include <sys/stat.h>
#include <zlib.h>

namespace {

// Zip numbers are little-endian: 0x0102 is written as 02 01. put32 builds on this with the low
// half first.
void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, unsigned long v) {
    put16(out, static_cast<unsigned>(v & 0xffff));
    put16(out, static_cast<unsigned>((v >> 16) & 0xffff));
}

} // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out;
    std::string central;
    for (const ZipEntry& entry : entries) {
        std::string name = entry.name;
        // Readers recognise a folder by the final slash, so it is added when the caller left it
        // out.
        if (entry.kind == ZipEntry::Folder && (name.empty() || name.back() != '/')) name += '/';
        const std::string& data = entry.kind == ZipEntry::Folder ? std::string() : entry.data;
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        unsigned type = entry.kind == ZipEntry::Folder ? S_IFDIR : entry.kind == ZipEntry::Link ? S_IFLNK : S_IFREG;
        // Taken before the local header is written, since the directory record must point to its
        // start.
        unsigned long offset = out.size();

        put32(out, 0x04034b50);
        put16(out, 20); put16(out, 0); put16(out, 0); put16(out, 0); put16(out, 0x21);
        // Stored data has the same size packed and unpacked, so one value is written twice.
        put32(out, crc); put32(out, data.size()); put32(out, data.size());
        put16(out, static_cast<unsigned>(name.size())); put16(out, 0);
        out += name;
        out += data;

        put32(central, 0x02014b50);
        // The high byte 3 names Unix as the creating system, which tells readers to find a Unix
        // mode in the attributes below.
        put16(central, (3u << 8) | 20u); put16(central, 20); put16(central, 0); put16(central, 0);
        put16(central, 0); put16(central, 0x21);
        put32(central, crc); put32(central, data.size()); put32(central, data.size());
        put16(central, static_cast<unsigned>(name.size())); put16(central, 0); put16(central, 0);
        put16(central, 0); put16(central, 0);
        // The mode fills the upper 16 bits: a regular file with 0644 is 0x81A4, written as
        // 0x81A40000. This is also how a link is told from a file.
        put32(central, static_cast<unsigned long>(type | (entry.mode & 07777)) << 16);
        put32(central, offset);
        central += name;
    }
    unsigned long central_offset = out.size();
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0); put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size())); put16(out, static_cast<unsigned>(entries.size()));
    put32(out, central.size()); put32(out, central_offset);
    put16(out, 0);
    return out;
}
