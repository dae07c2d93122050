/*
 * Decodes UTF-8 in one pass: the lead byte decides the sequence length, the continuation bytes add
 * six bits each, and the finished code point is checked before it is stored. The first bad
 * sequence throws, so a caller never receives a partial result.
 */
#include "ro64/common/system/widen_utf8.h"

#include <climits>
#include <stdexcept>

namespace RO64::win32 {

namespace {

[[noreturn]] void invalidSequence() {
    throw Utf8ConversionException("Invalid UTF-8 sequence found in input string.", ErrorNoUnicodeTranslation);
}

} // namespace

std::wstring widenUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > size_t(INT_MAX)) {
        throw std::overflow_error("Input string too long: size_t-length doesn't fit into int.");
    }
    std::wstring result;
    // Each code point takes at least one byte, so the byte count is an upper bound for the
    // result's length.
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = bytes[i];
        uint32_t codePoint = 0;
        size_t length = 0;
        // The smallest code point that needs this length; a lower result means an overlong form.
        uint32_t minimum = 0;
        if (lead < 0x80) {
            result.push_back(wchar_t(lead));
            i++;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            codePoint = lead & 0x1Fu;
            length = 2;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            codePoint = lead & 0x0Fu;
            length = 3;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            codePoint = lead & 0x07u;
            length = 4;
            minimum = 0x10000;
        } else {
            // A continuation byte without a lead, 0xC0 and 0xC1 (always overlong), or a lead
            // of a sequence beyond U+10FFFF.
            invalidSequence();
        }
        // Checked before the continuation bytes are read, so a text cut off inside a sequence is
        // not read past its end. As i is below size, the subtraction cannot wrap.
        if (size - i < length) {
            invalidSequence();
        }
        for (size_t k = 1; k < length; k++) {
            const uint8_t continuation = bytes[i + k];
            if ((continuation & 0xC0u) != 0x80u) {
                invalidSequence();
            }
            // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (continuation & 0x3Fu);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below 0x800; ED A0 80
        // to the surrogate 0xD800; F4 90 80 80 to 0x110000.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            invalidSequence();
        }
        result.push_back(wchar_t(codePoint));
        i += length;
    }
    return result;
}

} // namespace RO64::win32
