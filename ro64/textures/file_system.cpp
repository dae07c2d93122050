#include "ro64/textures/file_system.h"

namespace RO64 {

bool FileSystem::load(const std::string& path, std::vector<uint8_t>& bytes) const {
    const size_t size = getSize(path);
    if (size == 0) return false;
    bytes.resize(size);
    return load(path, bytes.data(), bytes.size());
}

} // namespace RO64
