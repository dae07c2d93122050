#pragma once

// Conversions between the interface's UTF-8 strings and the UTF-16 names of Windows. Both
// take an explicit length, so embedded zeros survive, and report no errors: an invalid
// sequence becomes U+FFFD, as Windows' own conversions do.

#include <string>
#include <string_view>

namespace rhi {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// The same, for the wide strings that Direct3D takes (UTF-16 code units, one per wchar_t).
inline std::wstring utf8ToWide(std::string_view text) {
    const std::u16string wide = utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}
inline std::string wideToUtf8(const wchar_t* text, size_t length) {
    return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

} // namespace rhi
