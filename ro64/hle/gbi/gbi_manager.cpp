/*
 * Works out which microcode family a task runs and hands back that family's record of command
 * handlers. The constructor sorts the segment tables by size, and matchSegment depends on that
 * order to hash each segment in one growing pass. getGBIForRDRAM matches text and data separately,
 * then looks for a descriptor that both rows list. Records are filled on first use and kept, with
 * a ucode of None marking one not yet built. A segment without a match leads to a null result and
 * a diagnostic look through the data segment.
 */
#include "ro64/hle/gbi/gbi_manager.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/gbi/guest_fields.h"

namespace RO64 {

namespace {

struct HashStateDeleter {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

// matchSegment extends a single running hash, so sizes must ascend. The sort is stable, so rows of
// equal size keep their database order, which decides between two that both match.
void sortBySize(std::vector<GBISegmentHash>& table) {
    std::stable_sort(table.begin(), table.end(),
                     [](const GBISegmentHash& a, const GBISegmentHash& b) { return a.size < b.size; });
}

} // namespace

GBIManager::GBIManager(const GBIDatabase& source) : database(source) {
    setupExtendedCommands();
    sortBySize(database.text);
    sortBySize(database.data);
}

GBIFunction GBIManager::getExtendedDispatcher() { return runExtendedCommand; }

// Passing false selects the raw numbering. Setting ucode first marks the record as built, so later
// calls skip the setup.
GBI& GBIManager::getRDPCommandGBI() {
    GBI& gbi = record(GBIUCode::RDP);
    if (gbi.ucode == GBIUCode::None) {
        gbi.ucode = GBIUCode::RDP;
        gbi.setupRDPCommands(false);
    }
    return gbi;
}

const GBISegmentHash* GBIManager::matchSegment(const std::vector<GBISegmentHash>& table,
                                               std::span<const uint8_t> rdram, uint32_t address) {
    std::unique_ptr<XXH3_state_t, HashStateDeleter> hashState(XXH3_createState());
    XXH3_64bits_reset(hashState.get());
    const GBISegmentHash* match = nullptr;
    uint64_t hashed = 0;
    uint64_t digest = 0;
    for (const GBISegmentHash& row : table) {
        // With rows of sizes 0x800, 0x800 and 0x1000, the first hashes 0x800 bytes, the second
        // reuses that digest and the third adds the remaining 0x800.
        if (row.size > hashed) {
            // The segment runs past guest memory: no longer row can match either.
            if (uint64_t(address) + row.size > rdram.size()) {
                break;
            }
            XXH3_64bits_update(hashState.get(), rdram.data() + address + hashed, row.size - hashed);
            hashed = row.size;
            digest = XXH3_64bits_digest(hashState.get());
        }
        // Such a row cannot match; it prints the digest of the guest bytes over its own length.
        if (row.hash == GBISegmentHash::UnknownHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), unsigned(hashed));
        } else if (digest == row.hash && row.size == hashed) {
            // The loop goes on after a hit, so a longer match replaces a shorter one.
            match = &row;
        }
    }
    return match;
}

GBI* GBIManager::getGBIForRDRAM(std::span<const uint8_t> rdram, uint32_t textAddress, uint32_t dataAddress) {
    const GBISegmentHash* text = matchSegment(database.text, rdram, textAddress);
    const GBISegmentHash* data = matchSegment(database.data, rdram, dataAddress);
    if (text == nullptr || data == nullptr) {
        std::fprintf(stderr,
                     "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        reportUnknownMicrocode(rdram, textAddress, dataAddress);
        return nullptr;
    }
    const GBIDescriptor* chosen = nullptr;
    // Descriptors are compared by address, so both tables must point at the same object. Without a
    // break, the last shared candidate in the text row's order wins.
    for (const GBIDescriptor* candidate : text->candidates) {
        if (std::find(data->candidates.begin(), data->candidates.end(), candidate) != data->candidates.end()) {
            chosen = candidate;
        }
    }
    if (chosen == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                             "database configured incorrectly?\n");
        return nullptr;
    }
    GBI& gbi = record(chosen->ucode);
    if (gbi.ucode == GBIUCode::None) {
        gbi.ucode = chosen->ucode;
        // The RDP handlers go in first because the family setup replaces some of them, as
        // setupS2DEX does with 0xE4.
        gbi.setupRDPCommands(true);
        switch (chosen->ucode) {
        case GBIUCode::F3D: gbi.setupF3D(); break;
        case GBIUCode::F3DGE: gbi.setupF3DGE(); break;
        case GBIUCode::F3DPD: gbi.setupF3DPD(); break;
        case GBIUCode::F3DWR: gbi.setupF3DWR(); break;
        case GBIUCode::F3DEX: gbi.setupF3DEX(); break;
        case GBIUCode::F3DEX2: gbi.setupF3DEX2(); break;
        case GBIUCode::F3DZEX2: gbi.setupF3DZEX2(); break;
        case GBIUCode::S2DEX: gbi.setupS2DEX(); break;
        case GBIUCode::S2DEX2: gbi.setupS2DEX2(); break;
        case GBIUCode::L3DEX2: gbi.setupL3DEX2(); break;
        case GBIUCode::None:
        case GBIUCode::RDP: break;
        }
    }
    // Set on every detection, outside the build step, since descriptors of one family share a
    // record but may differ in flags.
    gbi.flags = chosen->flags;
    return &gbi;
}

void GBIManager::reportUnknownMicrocode(std::span<const uint8_t> rdram, uint32_t, uint32_t dataAddress) {
    constexpr uint32_t CopySize = 2048;
    if (uint64_t(dataAddress) + CopySize > rdram.size()) {
        return;
    }
    const uint8_t* segment = rdram.data() + dataAddress;
    char copy[CopySize];
    for (uint32_t i = 0; i < CopySize; i++) {
        copy[i] = char(guestByte(segment, i));
    }
    const std::string_view bytes(copy, CopySize);
    const size_t at = bytes.find("RSP");
    if (at == std::string_view::npos) {
        return;
    }
    // The name ends at a control byte or with the copy.
    size_t end = at;
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed.
    while (end < CopySize && uint8_t(copy[end]) > 0x0A) {
        end++;
    }
    const std::string_view name = bytes.substr(at, end - at);
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());
    if (name.size() < 5) {
        return;
    }
    const bool version2 = name.find("2.") != std::string_view::npos;
    // The reads below end before 0x416, inside the 2048 bytes checked at the top. A half of 0x3FF
    // and a word of 0x1000 print a text size of 0x1400.
    if (version2 && name.find("F3DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     unsigned(guestHalf(segment, 0x414) + guestWord(segment, 0x410) + 1));
        std::fprintf(stderr, "Estimated data size is 0x%X\n", unsigned(guestHalf(segment, 0x380)));
    }
    if (version2 && name.find("S2DEX") != std::string_view::npos) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     unsigned(guestHalf(segment, 0x320) + guestWord(segment, 0x31C) + 1));
    }
}

} // namespace RO64
