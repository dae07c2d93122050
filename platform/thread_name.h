// Naming the calling thread. The system keeps at most 15 characters of a thread's name (what
// debuggers, `top -H` and /proc show); the full name is kept for logs and stack dumps.
#pragma once

#include <string>

namespace platform {

void set_thread_name(const std::string& name);
// The full name given to the calling thread ("" when none was given).
const std::string& thread_name();

} // namespace platform
