// Errors that end the program or the current action: one "ERROR: " line on standard
// error and a message box. Also the runtime's error callback.
#pragma once

#include <string>

void show_fatal_error(const std::string& message);
