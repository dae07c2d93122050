// Translates one guest function into one C function.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/guestrecomp/src/code_image.h"

namespace guestrecomp {

struct TranslatedFunction {
    std::string code;
    uint64_t instructions = 0;         // guest instructions emitted
    std::vector<std::string> notes;    // remarks for the log (hooks in unreachable code)
};

// Hook texts of one function, by the address they go before, in configuration order.
using FunctionHooks = std::map<uint32_t, std::vector<std::string>>;

// Throws RecompError naming the instruction and its address for anything it cannot translate.
TranslatedFunction translate_function(const CodeImage& image, const GuestFunction& fn, const FunctionHooks& hooks);

}  // namespace guestrecomp
