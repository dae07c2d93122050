// How the RDP blender of a draw behaves: per cycle whether it passes colour through, blends
// with a second input and reads the framebuffer, whether the renderer's standard blending
// covers it, and which of two fast paths can stand in when it does not.
#pragma once

#include <cstdint>

namespace RO64 {

struct BlenderAnalysis {
    // Per examined cycle; cycles not examined have all three false.
    bool trivial[2] = {};      // the result is the first input or a plain pass
    bool usesB[2] = {};        // the second multiplier is in play
    bool readsMemory[2] = {};  // an input is the framebuffer colour
    bool standard = true;
    uint32_t fastPathMode = 0;  // 0 none, 1 and 2 the two fast paths
};

// One cycle's fields of the blend formula (P × A + M × B) / (A + B): P and M are inputs (1 the
// framebuffer colour), A and B multipliers (3 zero).
struct BlenderCycle {
    uint32_t P = 0;
    uint32_t A = 0;
    uint32_t M = 0;
    uint32_t B = 0;
};

// Cycle 0 or 1 of other mode L.
BlenderCycle blenderCycle(uint32_t otherModeL, int cycle);

// The cycles the blender works in: two in two-cycle mode, one in one-cycle mode, none in copy
// and fill mode; without force blend one fewer, never below none.
int blenderExaminedCycles(uint64_t otherMode);

// The blender of the other mode (other mode L in the low half), over its examined cycles.
BlenderAnalysis decodeBlender(uint64_t otherMode);

} // namespace RO64
