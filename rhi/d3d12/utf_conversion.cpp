#include "rhi/d3d12/utf_conversion.h"

#include <cstdint>

namespace rhi {

static constexpr char32_t Replacement = 0xFFFD;

// Decodes one code point at text[i] and advances i past it; a malformed sequence (a stray
// continuation byte, a truncated or overlong form, a surrogate, a value past U+10FFFF)
// yields U+FFFD and advances past the longest prefix that could have started a valid one.
static char32_t decodeUtf8(std::string_view text, size_t& i) {
    const uint8_t lead = uint8_t(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    int length;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1; value = lead & 0x1F; minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2; value = lead & 0x0F; minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3; value = lead & 0x07; minimum = 0x10000;
    } else {
        return Replacement;
    }
    for (int k = 0; k < length; k++) {
        if (i >= text.size() || (uint8_t(text[i]) & 0xC0) != 0x80) {
            return Replacement;
        }
        const char32_t next = (value << 6) | (uint8_t(text[i]) & 0x3F);
        // Reject an overlong form, a surrogate or a value too large as soon as the second
        // byte shows it, so that the bytes after it start afresh.
        if (k == 0 && ((length == 2 && (next << 6) < minimum) || (length == 3 && (next << 12) < minimum) ||
                       (length == 2 && (next << 6) >= 0xD800 && (next << 6) <= 0xDFFF) ||
                       (length == 3 && (next << 12) > 0x10FFFF))) {
            return Replacement;
        }
        value = next;
        i++;
    }
    return value;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char32_t c = decodeUtf8(text, i);
        if (c >= 0x10000) {
            result.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            result.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            result.push_back(char16_t(c));
        }
    }
    return result;
}

static void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(result, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            i++;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(result, Replacement);  // a lone surrogate
        } else {
            appendUtf8(result, unit);
        }
    }
    return result;
}

} // namespace rhi
