// The microcodes the renderer recognises: named descriptors with their family and flags, and
// two tables of segment-prefix hashes that point at them.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/hle/gbi/gbi.h"

namespace RO64 {

struct GBIDescriptor {
    const char* name;
    GBIUCode ucode;
    GBIFlags flags;
};

// The XXH3-64 (seed 0) of the first `size` bytes of a segment as guest memory holds it, and
// the descriptors whose segment starts with those bytes, in the order listed.
struct GBISegmentHash {
    // A row whose hash is not known yet; detection prints the hash it computes.
    static constexpr uint64_t UnknownHash = 0xFFFFFFFFFFFFFFFFull;

    uint32_t size = 0;
    uint64_t hash = 0;
    std::vector<const GBIDescriptor*> candidates;
};

struct GBIDatabase {
    std::vector<GBISegmentHash> text;
    std::vector<GBISegmentHash> data;
};

// The rows built into the program.
const GBIDatabase& builtInGBIDatabase();

} // namespace RO64
