/*
 * Classifies a blender setting from the mode bits alone. The cycle type and the force-blend bit
 * fix how many cycles count, each counted cycle is tested on its own, and the combined flags
 * decide between standard blending and a fast path.
 */
#include "ro64/hle/rdp/blender_analysis.h"

#include <algorithm>

namespace RO64 {

BlenderCycle blenderCycle(uint32_t otherModeL, int cycle) {
    // The first cycle's fields sit two bits above the second's: P is at bit 30 against 28, B at 18
    // against 16.
    const uint32_t shift = cycle == 0 ? 2u : 0u;
    return {(otherModeL >> (28 + shift)) & 3u, (otherModeL >> (24 + shift)) & 3u, (otherModeL >> (20 + shift)) & 3u,
            (otherModeL >> (16 + shift)) & 3u};
}

int blenderExaminedCycles(uint64_t otherMode) {
    const uint32_t cycleType = uint32_t(otherMode >> 52) & 3u;
    const bool forceBlend = (uint32_t(otherMode) & 0x4000u) != 0;
    const int cycles = cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
    return forceBlend ? cycles : std::max(cycles - 1, 0);
}

BlenderAnalysis decodeBlender(uint64_t otherMode) {
    const uint32_t otherModeL = uint32_t(otherMode);
    const int cycles = blenderExaminedCycles(otherMode);

    BlenderAnalysis result;
    BlenderCycle fields[2] = {blenderCycle(otherModeL, 0), blenderCycle(otherModeL, 1)};
    for (int c = 0; c < cycles; c++) {
        const BlenderCycle& f = fields[c];
        // With P equal to M and B 0 (one minus A) the weights add up to one, so the blend gives
        // back P.
        result.trivial[c] = f.A == 3 || f.B == 3 || (f.P == f.M && f.B == 0);
        result.usesB[c] = !result.trivial[c] && f.B != 0;
        result.readsMemory[c] = f.P == 1 || f.M == 1;
    }

    bool computeMode = false;
    // In one-cycle mode this clears `standard` but leaves the fast path at 0, since the fast paths
    // need both cycles.
    if (result.usesB[0] && result.readsMemory[0]) {
        result.standard = false;
        computeMode = cycles == 2;
    } else if (cycles == 2 && ((result.readsMemory[0] && !result.trivial[0]) ||
                               (result.usesB[1] && result.readsMemory[1]))) {
        result.standard = false;
        computeMode = true;
    }
    if (computeMode) {
        const BlenderCycle& c0 = fields[0];
        const BlenderCycle& c1 = fields[1];
        if (c0.M == 1 && c0.P != 1 && c0.B == 0 && c1.P == 0 && c1.M == 1 && c1.B == 0) {
            result.fastPathMode = (c0.P == 0 && c0.A == 0 && c1.A == 0) ? 1 : 2;
        }
    }
    return result;
}

} // namespace RO64
