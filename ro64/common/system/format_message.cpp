/*
 * Formats in two passes over the same arguments, so the string gets its exact length without a
 * fixed-size buffer.
 */
#include "ro64/common/system/format_message.h"

#include <cstdarg>
#include <cstdio>

namespace RO64 {

void formatMessage(std::string& text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The first pass measures, the second writes.
    va_list measuring;
    // vsnprintf uses up the list it is given, so measuring works on a copy and the writing pass
    // still starts at the first argument.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        text.clear();
    } else {
        text.resize(size_t(length));
        // The extra byte is for the terminator, which falls on the string's own.
        std::vsnprintf(text.data(), size_t(length) + 1, format, arguments);
    }
    va_end(arguments);
}

} // namespace RO64
