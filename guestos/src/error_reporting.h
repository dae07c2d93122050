// How the runtime reports errors for the user and ends the process on its own faults.
#pragma once

#include <string>

namespace guestos {

// "%s\n" on standard error, then ErrorCallbacks::show_error when registered.
void report_error(const std::string& message);

// report_error with "An error has been encountered on startup: " before the text.
void report_startup_error(const std::string& text);

// Writes the exit line and ends the process with quick_exit (no static destructors).
[[noreturn]] void exit_with_status(const char* file, int line, const char* function, int status);

} // namespace guestos
