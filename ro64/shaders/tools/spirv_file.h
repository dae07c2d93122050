#pragma once

// Reading and writing SPIR-V module files for the shader build step's tools.

#include <cstdint>
#include <string>
#include <vector>

namespace RO64 {

// The file's words; false with a message when it cannot be read or is not whole words.
bool readSpirvFile(const std::string& path, std::vector<uint32_t>& words, std::string& error);

// Writes bytes to the path; false with a message on failure.
bool writeFileBytes(const std::string& path, const void* data, size_t size, std::string& error);

} // namespace RO64
