// The records of the twelve microcode families, indexed by family id, and the detection that
// picks one for a task's microcode: the segments are hashed as guest memory holds them and
// looked up in the database (built into the program unless a caller hands in its own). A
// record is built the first time its family is detected.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/gbi_database.h"

namespace RO64 {

class GBIManager {
public:
    // Fills the extended-command table and keeps a copy of the database with both segment
    // tables sorted by size.
    explicit GBIManager(const GBIDatabase& database = builtInGBIDatabase());
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // The record for the microcode whose text and data lie at those guest-memory offsets, or
    // null (with lines on standard error) when nothing in the database matches. A segment
    // that does not fit in `rdram` matches nothing.
    GBI* getGBIForRDRAM(std::span<const uint8_t> rdram, uint32_t textAddress, uint32_t dataAddress);
    // The raw RDP command table; built on the first call.
    GBI& getRDPCommandGBI();
    static GBIFunction getExtendedDispatcher();
    // What the data segment tells about a microcode that is not in the database.
    static void reportUnknownMicrocode(std::span<const uint8_t> rdram, uint32_t textAddress, uint32_t dataAddress);

    GBI& record(GBIUCode ucode) { return records[size_t(ucode)]; }

    std::array<GBI, GBIUCodeCount> records;

private:
    // The row of the longest matching prefix, or null.
    static const GBISegmentHash* matchSegment(const std::vector<GBISegmentHash>& table, std::span<const uint8_t> rdram,
                                              uint32_t address);

    GBIDatabase database;
};

} // namespace RO64
