/*
 * Prints a prefixed, printf-formatted message to standard error and then aborts, so control never
 * returns to the caller.
 */
#include "guestos/src/guest_fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace guestos {

void guest_fail(bool flush, const char* format, ...) {
    std::fputs("FAIL: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    if (flush) {
        std::fflush(stderr);
    }
    std::abort();
}

} // namespace guestos
