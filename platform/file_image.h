// A whole file read into memory in one piece, on huge pages where the system offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Reads exactly size bytes from the descriptor into image (resized to size) and checks
// that the file ends there. The buffer is advised for transparent huge pages before it is
// first touched, which saves most of the page faults of a large copy. False when the file
// is shorter or longer or a read fails; image is then empty.
bool read_file_image(int fd, size_t size, std::vector<uint8_t>& image);

// Reads exactly size bytes from the descriptor into data and checks that the file ends
// there: a file that changed size since it was measured fails instead of leaving stale
// bytes in data or losing its tail. Retries interrupted reads.
bool read_exactly_to_end(int fd, uint8_t* data, size_t size);

} // namespace platform
