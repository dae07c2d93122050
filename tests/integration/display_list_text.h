// The display-list listing as text, for tests that compare it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "integration/src/display_lists/display_list_dump.h"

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
