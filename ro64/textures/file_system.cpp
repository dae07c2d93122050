#include "ro64/textures/file_system.h"

#include <new>
#include <stdexcept>

namespace RO64 {

bool FileSystem::load(const std::string& path, std::vector<uint8_t>& bytes) const {
    const size_t size = getSize(path);
    if (size == 0) return false;
    // A pack's entry may claim any size up to 4 GiB: one that cannot be held is a file
    // that cannot be read, not the end of the thread reading it.
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return load(path, bytes.data(), bytes.size());
}

} // namespace RO64
