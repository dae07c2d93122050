// A small linear congruential generator for repeatable debug colours.
#pragma once

#include <cstdint>

namespace RO64 {

// Advances the seed (seed × 1664525 + 1013904223, wrapping) and returns its low 24 bits as a
// float in [0, 1).
constexpr float randomUnitFloat(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return float(seed & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

} // namespace RO64
