/*
 * Builds the guest address lookup from the game module's sections in two passes, one to count and
 * one to insert, then answers indirect calls from it.
 */
#include "guestos/src/function_table.h"

#include "guestos/src/flat_address_map.h"
#include "guestos/src/guest_fail.h"

namespace guestos {

namespace {
FlatAddressMap g_functions;
} // namespace

void load_function_table(const GameModuleApi& api) {
    size_t total = 0;
    if (api.sections != nullptr) {
        for (uint64_t s = 0; s < api.section_count; ++s) {
            total += static_cast<size_t>(api.sections[s].function_count);
        }
    }
    // The total includes rows skipped later, so it is an upper bound and the inserts never grow
    // the map: 100 rows get 256 slots. Without sections, this still empties the table.
    g_functions.reset(total);
    if (api.sections == nullptr) {
        return;
    }
    for (uint64_t s = 0; s < api.section_count; ++s) {
        const GameModuleSection& section = api.sections[s];
        if (section.functions == nullptr) {
            continue;
        }
        for (uint64_t f = 0; f < section.function_count; ++f) {
            const GameModuleFunction& row = section.functions[f];
            if (row.func != nullptr) {
                g_functions.insert(section.vram + row.offset, row.func);
            }
        }
    }
}

size_t function_table_size() { return g_functions.size(); }

recomp_func_t guest_function(uint32_t guest_address) {
    recomp_func_t func = g_functions.find(guest_address);
    // Null can only mean a missing address, since null functions are not inserted.
    if (func == nullptr) [[unlikely]] {
        guest_fail(true, "indirect call to unknown function 0x%08X\n", guest_address);
    }
    return func;
}

} // namespace guestos
