// What the process code uses of the exported guest interface.
#pragma once

#include <cstdint>

#include "kestrune/recomp.h"

extern "C" recomp_func_t get_function(std::uint32_t address);
std::uint32_t* guest_word_pointer(std::uint8_t* rdram, std::uint32_t address);
