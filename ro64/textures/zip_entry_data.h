// Copying or decompressing one zip entry from the archive's bytes into a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ro64/textures/zip_central_directory.h"

namespace RO64 {

// Writes exactly the entry's uncompressed size into destination, which must hold it.
// False when the local header is damaged or does not fit the archive, or when the data
// does not decompress to exactly that many bytes. Keeps no state: any number of threads
// may extract from one archive at once.
bool extractZipEntry(std::span<const uint8_t> archive, const FileSystemZipEntry& entry, uint8_t* destination,
                     size_t destinationSize);

// The same into bytes, which grow with what the data decompresses to and never past the size
// the entry states: a size that the data does not bear out takes no memory beyond what came
// out. Stored data lies whole in the archive and is copied at once. False as above, bytes
// then holding what came out.
bool readZipEntry(std::span<const uint8_t> archive, const FileSystemZipEntry& entry, std::vector<uint8_t>& bytes);

} // namespace RO64
