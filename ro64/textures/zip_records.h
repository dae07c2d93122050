// The fixed parts of zip records; their fields are read with little_endian_fields.h.
#pragma once

#include <cstdint>

#include "ro64/textures/little_endian_fields.h"

namespace RO64 {

constexpr uint32_t localHeaderSignature = 0x04034b50;
constexpr uint64_t localHeaderSize = 30;

} // namespace RO64
