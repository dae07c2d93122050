// Names of the game's functions in the recompiler configuration.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace gamemodule {

// The two process-switching routines that the runtime replaces.
inline constexpr uint32_t main_context_restore_address = 0x80068C8C;
inline constexpr uint32_t main_stack_enter_address = 0x80068D0C;

// The game's copies of the console OS library routines, keyed by guest address. They keep
// their library names so that they meet the runtime's shims of the same names.
extern const std::map<uint32_t, const char*> libultra_function_names;

// "main_context_restore" and "main_stack_enter" for the two replaced routines, the library
// name for a library routine, otherwise "func_" and eight upper-case hex digits.
std::string guest_function_name(uint32_t address);

}  // namespace gamemodule
