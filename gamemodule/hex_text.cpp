/*
 * Formats through snprintf; eight digits and the terminator fit the buffer.
 */
#include "gamemodule/hex_text.h"

#include <cstdio>

namespace gamemodule {

std::string hex_text(uint32_t value, bool padded) {
    char text[16];
    std::snprintf(text, sizeof text, padded ? "%08X" : "%X", value);
    return text;
}

}  // namespace gamemodule
