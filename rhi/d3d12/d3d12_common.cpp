#include "rhi/d3d12/d3d12_common.h"

#include <cstdarg>

namespace rhi {

void printRefused(const char* call, const char* reasonFormat, ...) {
    char reason[256];
    va_list arguments;
    va_start(arguments, reasonFormat);
    std::vsnprintf(reason, sizeof(reason), reasonFormat, arguments);
    va_end(arguments);
    // One write, so that lines of several threads do not interleave.
    std::fprintf(stderr, "%s refused: %s.\n", call, reason);
}

} // namespace rhi
