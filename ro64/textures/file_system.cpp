#include "ro64/textures/file_system.h"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace RO64 {

bool FileSystem::load(const std::string& path, std::vector<uint8_t>& bytes) const {
    const size_t size = getSize(path);
    if (size == 0) return false;
    if (size > MaxPackFileBytes) {
        std::fprintf(stderr, "Texture pack file %s states %zu bytes, more than a pack's file can be (%llu).\n",
                     path.c_str(), size, static_cast<unsigned long long>(MaxPackFileBytes));
        return false;
    }
    // One that cannot be held is a file that cannot be read, not the end of the thread reading it.
    try {
        return readWhole(path, size, bytes);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::fprintf(stderr, "Texture pack file %s of %zu bytes does not fit in memory.\n", path.c_str(), size);
    bytes = std::vector<uint8_t>();
    return false;
}

bool FileSystem::readWhole(const std::string& path, size_t size, std::vector<uint8_t>& bytes) const {
    bytes.resize(size);
    return load(path, bytes.data(), bytes.size());
}

} // namespace RO64
