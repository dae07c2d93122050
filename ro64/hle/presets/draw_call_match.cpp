/*
 * Decides whether a draw call's key satisfies a preset's filter. Each attribute selected in the
 * mask is a separate test, and the first that fails rejects the key.
 */
#include "ro64/hle/presets/preset_records.h"

#include "ro64/hle/workload/draw_status.h"

namespace RO64 {

namespace {

bool selects(const DrawCallMask& mask, DrawAttribute attribute) {
    return (mask.attribute & (uint64_t(1) << uint32_t(attribute))) != 0;
}

// A list ends at its first zero slot, so a zero hides the slots after it.
bool listHolds(const uint64_t (&hashes)[DrawCallKey::HashCount], uint64_t hash) {
    for (uint64_t entry : hashes) {
        if (entry == 0) {
            return false;
        }
        if (entry == hash) {
            return true;
        }
    }
    return false;
}

// Every non-zero hash of `a` is in `b`'s list.
bool hashesWithin(const DrawCallKey& a, const DrawCallKey& b) {
    for (uint64_t hash : a.tmemHashes) {
        if (hash != 0 && !listHolds(b.tmemHashes, hash)) {
            return false;
        }
    }
    return true;
}

// Under mask 0xF0, 0x12 and 0x1F are equal; a zero mask makes any two values equal.
bool equalUnder(uint32_t a, uint32_t b, uint32_t mask) { return (a & mask) == (b & mask); }

} // namespace

// With none of the four attributes selected, no test runs and every key matches.
bool PresetDrawCall::matches(const DrawCallKey& key) const {
    // Checked in both directions so that neither side has an extra texture. Order and repeats do
    // not count: A, B matches B, A, A.
    if (selects(mask, DrawAttribute::Texture) && (!hashesWithin(filter, key) || !hashesWithin(key, filter))) {
        return false;
    }
    if (selects(mask, DrawAttribute::Combine) && (filter.combineL != key.combineL || filter.combineH != key.combineH)) {
        return false;
    }
    if (selects(mask, DrawAttribute::OtherMode) && (!equalUnder(filter.otherModeL, key.otherModeL, mask.otherModeL) ||
                                                    !equalUnder(filter.otherModeH, key.otherModeH, mask.otherModeH))) {
        return false;
    }
    if (selects(mask, DrawAttribute::GeometryMode) &&
        !equalUnder(filter.geometryMode, key.geometryMode, mask.geometryMode)) {
        return false;
    }
    return true;
}

} // namespace RO64
