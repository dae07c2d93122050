// Text forms of texture hashes and image paths in replacement packs.
#pragma once

#include <cstdint>
#include <string>

namespace RO64 {

// Exactly 16 lower-case hexadecimal digits.
std::string hashToText(uint64_t hash);

// Reads a hash as strtoull does in base 16: leading white space and "0x" are accepted,
// reading stops at the first byte that is no digit, and a text without digits gives 0.
uint64_t parseHashText(const std::string& text);

// The path less a ".dds" or ".png" ending, compared without regard to case; other paths
// come back unchanged.
std::string removeKnownExtension(const std::string& path);

// Every '\' replaced by '/'.
std::string normalizeSeparators(std::string path);

} // namespace RO64
