// Display lists written into test guest memory, and their listing as text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "integration/src/display_lists/display_list_dump.h"
#include "tests/support/test_rdram.h"

inline std::string display_list_text(const uint8_t* rdram, uint32_t address) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    dump_display_list(rdram, address, out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// Commands as (w0, w1) pairs, written one after the other from `address`.
inline void write_display_list(test_support::TestRdram& rdram, uint32_t address,
                               std::initializer_list<std::pair<uint32_t, uint32_t>> commands) {
    for (const auto& [w0, w1] : commands) {
        rdram.write32(address, w0);
        rdram.write32(address + 4, w1);
        address += 8;
    }
}
