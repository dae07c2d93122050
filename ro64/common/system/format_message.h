// printf-style formatting into a string of exactly the right length, for the diagnostic
// messages that the display-list core stores for the debugger.
#pragma once

#include <string>

namespace RO64 {

// Replaces text with the formatted string; an invalid format leaves it empty.
void formatMessage(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace RO64
