// The records of the twelve microcode families, indexed by family id; a record is built the
// first time its family is detected.
#pragma once

#include <array>
#include <cstddef>

#include "ro64/hle/gbi/gbi.h"

namespace RO64 {

struct GBIManager {
    std::array<GBI, GBIUCodeCount> records;
    // Runs the extended commands; null until the extended command table exists.
    GBIFunction extendedDispatcher = nullptr;

    GBI& record(GBIUCode ucode) { return records[size_t(ucode)]; }
};

} // namespace RO64
