// The guest-address-to-function table: filled once from the game module's sections,
// read without locks by every guest thread afterwards (get_function, guest_interface.h).
#pragma once

#include <cstddef>

#include <kestrune/game_module_api.h>

namespace runtime {

// Maps every function row of every section to its guest address (section vram + row
// offset, u32 arithmetic); a later row with the same address replaces the earlier one.
// Rows without a host function and sections without rows are skipped.
void load_function_table(const GameModuleApi& api);

// Number of guest addresses in the table.
size_t function_table_size();

} // namespace runtime
