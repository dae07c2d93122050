// Matching image paths against the wildcards of a replacement database's filters.
#pragma once

#include <string_view>

namespace RO64 {

// Byte-wise and case-sensitive: '?' matches any one byte, '*' any run of bytes including
// none, every other byte itself. The pattern is tried left to right, going back to the
// last '*' on a mismatch; a '*' in the path facing a '*' in the pattern counts as an
// ordinary byte, as packs written for this rule expect.
bool wildcardMatch(std::string_view path, std::string_view wildcard);

} // namespace RO64
