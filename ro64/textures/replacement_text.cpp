/*
 * Turns texture hashes into hexadecimal text and back, and brings image paths to a common form,
 * without shared state.
 */
#include "ro64/textures/replacement_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace RO64 {

std::string hashToText(uint64_t hash) {
    // 16 digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

uint64_t parseHashText(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

std::string removeKnownExtension(const std::string& path) {
    // The lower-case copy serves only the comparison; the result is cut from path itself, so
    // "A.PNG.DDS" gives "A.PNG".
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    for (const std::string_view extension : {".dds", ".png"})
        if (lower.ends_with(extension)) return path.substr(0, path.size() - extension.size());
    return path;
}

std::string normalizeSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace RO64
