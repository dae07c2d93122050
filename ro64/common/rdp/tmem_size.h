// The size of the RDP's texture memory and of the halves into which some textures divide it.
#pragma once

#include <cstdint>

namespace RO64 {

// TMEM bytes. 32-bit RGBA textures keep red and green in the lower half and blue and
// alpha in the upper one; textures with a TLUT keep their palette in the upper half.
constexpr uint32_t TMEMBytes = 4096;
constexpr uint32_t TMEMHalfBytes = TMEMBytes / 2;

} // namespace RO64
