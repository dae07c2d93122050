// File input and output of the shader build step's tools.
#include "ro64/shaders/tools/spirv_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace RO64 {

// Moves whole files between disk and memory: one function loads a module as 32-bit words, the
// other writes a block of bytes. Both return false on failure, with a message that starts with the
// path.
bool readSpirvFile(const std::string& path, std::vector<uint32_t>& words, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = path + ": read error";
        return false;
    }
    // An empty file is refused too, as is one of 10 bytes, which would leave half a word.
    if (bytes.empty() || bytes.size() % 4 != 0) {
        error = path + ": not a whole number of 32-bit words (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    words.resize(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return true;
}

bool writeFileBytes(const std::string& path, const void* data, size_t size, std::string& error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), std::streamsize(size));
    // Closing flushes the buffered data, so the single check below covers opening, writing and
    // flushing.
    file.close();
    if (!file) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace RO64
