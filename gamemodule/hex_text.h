#pragma once

#include <cstdint>
#include <string>

namespace gamemodule {

// Upper-case hexadecimal without prefix: exactly eight digits when padded, else as few as needed.
std::string hex_text(uint32_t value, bool padded);

}  // namespace gamemodule
