// Conversion of UTF-8 text to the wide strings of file-dialog filters and paths shown by the
// tools, decoding strictly: a text that is not valid UTF-8 is an error, never replaced or
// guessed. Paths themselves are opened through their UTF-8 form, not through the locale.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace RO64::win32 {

// The error code of an invalid sequence (the system's "no Unicode translation").
constexpr uint32_t ErrorNoUnicodeTranslation = 1113;

class Utf8ConversionException : public std::exception {
public:
    Utf8ConversionException(std::string message, uint32_t errorCode, uint32_t detail = 0)
        : message_(std::move(message)), errorCode_(errorCode), detail_(detail) {}

    const char* what() const noexcept override { return message_.c_str(); }
    uint32_t errorCode() const { return errorCode_; }
    uint32_t detail() const { return detail_; }

private:
    std::string message_;
    uint32_t errorCode_;
    uint32_t detail_;
};

// One wide character per code point (UTF-32 here). Throws Utf8ConversionException, code 1113,
// for any invalid sequence: a stray or missing continuation byte, an overlong form, a
// surrogate or a value above 0x10FFFF. Throws std::overflow_error for input longer than
// INT_MAX bytes. An empty input gives an empty result.
std::wstring widenUtf8(std::string_view text);

} // namespace RO64::win32
