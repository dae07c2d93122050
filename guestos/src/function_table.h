// The guest-address-to-function table: filled once from the game module's sections,
// read without locks by every guest thread afterwards. Guest threads start through it,
// and generated code's indirect calls reach it through the exported get_function.
#pragma once

#include <cstddef>
#include <cstdint>

#include <kestrune/game_module_api.h>
#include <kestrune/recomp.h>

namespace guestos {

// Maps every function row of every section to its guest address (section vram + row
// offset, u32 arithmetic); a later row with the same address replaces the earlier one.
// Rows without a host function and sections without rows are skipped.
void load_function_table(const GameModuleApi& api);

// Number of guest addresses in the table.
size_t function_table_size();

// The function at `guest_address`; an unknown address is a "FAIL: " line that ends the
// process.
recomp_func_t guest_function(uint32_t guest_address);

} // namespace guestos
