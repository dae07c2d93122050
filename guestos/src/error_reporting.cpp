/*
 * Writes errors to standard error before calling the optional callback, so the text is out even if
 * the callback blocks.
 */
#include "guestos/src/error_reporting.h"

#include <cstdio>
#include <cstdlib>

#include "guestos/src/callbacks.h"

namespace guestos {

void report_error(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    if (error_callbacks().show_error != nullptr) {
        error_callbacks().show_error(message);
    }
}

void report_startup_error(const std::string& text) {
    report_error("An error has been encountered on startup: " + text);
}

void exit_with_status(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    // quick_exit need not flush open streams, so the line is pushed out first.
    std::fflush(stderr);
    std::quick_exit(status);
}

} // namespace guestos
