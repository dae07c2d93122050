// One display-list command as it lies in guest memory, and the signature of the handlers
// that the interpreter dispatches commands to.
#pragma once

#include <cstdint>

namespace RO64 {

class State;

// Guest memory keeps 32-bit words in host order, so both words read as plain host words and
// the command byte is the top byte of w0.
struct DisplayList {
    uint32_t w0 = 0;
    uint32_t w1 = 0;

    uint8_t command() const { return uint8_t(w0 >> 24); }
    // The field of `bits` bits at `pos`; both are taken modulo 32, and callers use widths of
    // 1 to 28 bits.
    uint32_t w0Bits(uint8_t pos, uint8_t bits) const { return bitField(w0, pos, bits); }
    uint32_t w1Bits(uint8_t pos, uint8_t bits) const { return bitField(w1, pos, bits); }

private:
    static uint32_t bitField(uint32_t word, uint8_t pos, uint8_t bits) {
        return (word >> (pos & 31u)) & ((1u << (bits & 31u)) - 1u);
    }
};

static_assert(sizeof(DisplayList) == 8);

// A command handler. It may read further commands and move the cursor to the last one it
// consumed, replace the cursor (branches, calls, returns) or set it to null (end of the walk).
using GBIFunction = void (*)(State* state, DisplayList** cursor);

} // namespace RO64
