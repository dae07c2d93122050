// Controller pak files on the disk: reading one without ever blocking, writing one
// through a temporary file renamed over it, and moving aside a file that could not be
// loaded so that it is never overwritten.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace runtime {

constexpr size_t kControllerPakSize = 0x8000;
using PakImage = std::array<uint8_t, kControllerPakSize>;

enum class PakFileState {
    loaded,  // the file held exactly one image, now in the caller's image
    missing, // no file at the path
    refused, // something is there that is not a pak image: unreadable, of another size,
             // or not a regular file (a FIFO is refused without waiting for a writer)
};

struct PakFileRead {
    PakFileState state = PakFileState::missing;
    std::string reason; // why a file was refused
};

PakFileRead read_pak_file(const std::filesystem::path& path, PakImage& image);

// Writes the image to `path` + ".tmp" (a fresh file, flushed to the disk) and renames it
// over `path`, so a crash leaves either the old or the new file. Logs "PAK %d: cannot
// write %s" or "PAK %d: cannot save %s (%s)" with `pak_number` and leaves no temporary
// file behind; returns whether the pak file now holds the image.
bool write_pak_file(int pak_number, const std::filesystem::path& path, const PakImage& image);

// Renames what is at `path` to `path` + ".bad" (or ".bad.2", ".bad.3", ... when that name
// is taken; nothing is replaced) and logs where it went. On failure logs why and returns
// false.
bool move_pak_file_aside(int pak_number, const std::filesystem::path& path);

} // namespace runtime
