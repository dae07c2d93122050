// How frame interpolation may treat one group of matrices: the group's id and one setting
// per kind of motion.
#pragma once

#include <cstdint>

namespace RO64 {

// Modes are 0 off, 1 on, 2 automatic.
struct TransformGroup {
    uint32_t id = 0xFFFFFFFF;  // 0 is never interpolated; 0xFFFFFFFF is matched by draw order
    uint8_t decompose = 1;
    uint8_t position = 2;
    uint8_t rotation = 2;
    uint8_t scale = 2;
    uint8_t skew = 2;
    uint8_t perspective = 2;
    uint8_t vertices = 0;
    uint8_t texcoords = 0;
    uint8_t tiles = 2;
    uint8_t lookAt = 2;
    uint8_t ordering = 1;
    uint8_t aspect = 0;
    uint8_t editable = 0;  // 1 when a later command may change the group's settings

    bool operator==(const TransformGroup&) const = default;
};

static_assert(sizeof(TransformGroup) == 20);

} // namespace RO64
