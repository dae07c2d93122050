/*
 * Unpacks the 64-bit combine setting into input codes and works out from them which texels a draw
 * samples. decodeCycle cuts out the bit fields of one cycle and passes each through the decoder
 * for its slot, because the same raw number selects different inputs in different slots.
 * usesTexture then searches the decoded codes, with the cycle type deciding which cycles it looks
 * at.
 */
#include "ro64/hle/rdp/combiner_inputs.h"

namespace RO64 {

namespace {

using namespace CombinerInput;

// The eight fields of one cycle, decoded.
struct CombinerCycle {
    // Slots A, B, C and D in that order. Colour and alpha codes overlap in number, so a code has a
    // meaning only together with its array.
    uint32_t color[4];
    uint32_t alpha[4];
};

// Colour A and C come from word 0, B and D from word 1. First-cycle alpha is split the same way,
// but the second cycle's alpha fields all lie in word 1.
CombinerCycle decodeCycle(uint64_t combiner, bool second) {
    const uint32_t w0 = uint32_t(combiner);
    const uint32_t w1 = uint32_t(combiner >> 32);
    auto bits = [](uint32_t word, uint32_t pos, uint32_t count) { return (word >> pos) & ((1u << count) - 1u); };
    CombinerCycle cycle;
    if (!second) {
        cycle.color[0] = decodeCombinerColorA(bits(w0, 20, 4));
        cycle.color[1] = decodeCombinerColorB(bits(w1, 28, 4));
        cycle.color[2] = decodeCombinerColorC(bits(w0, 15, 5));
        cycle.color[3] = decodeCombinerColorD(bits(w1, 15, 3));
        cycle.alpha[0] = decodeCombinerAlphaABD(bits(w0, 12, 3));
        cycle.alpha[1] = decodeCombinerAlphaABD(bits(w1, 12, 3));
        cycle.alpha[2] = decodeCombinerAlphaC(bits(w0, 9, 3));
        cycle.alpha[3] = decodeCombinerAlphaABD(bits(w1, 9, 3));
    } else {
        cycle.color[0] = decodeCombinerColorA(bits(w0, 5, 4));
        cycle.color[1] = decodeCombinerColorB(bits(w1, 24, 4));
        cycle.color[2] = decodeCombinerColorC(bits(w0, 0, 5));
        cycle.color[3] = decodeCombinerColorD(bits(w1, 6, 3));
        cycle.alpha[0] = decodeCombinerAlphaABD(bits(w1, 21, 3));
        cycle.alpha[1] = decodeCombinerAlphaABD(bits(w1, 3, 3));
        cycle.alpha[2] = decodeCombinerAlphaC(bits(w1, 18, 3));
        cycle.alpha[3] = decodeCombinerAlphaABD(bits(w1, 0, 3));
    }
    return cycle;
}

// An input counts as read once a slot names it, even where the formula cancels it: (TEXEL0 - 0) ×
// 0 + SHADE still reads TEXEL0.
bool cycleReads(const CombinerCycle& cycle, uint32_t colorCode, uint32_t colorAlphaCode, uint32_t alphaCode) {
    for (int i = 0; i < 4; i++) {
        if (cycle.color[i] == colorCode || cycle.color[i] == colorAlphaCode || cycle.alpha[i] == alphaCode) {
            return true;
        }
    }
    return false;
}

bool cycleReadsTexel(const CombinerCycle& cycle, uint32_t texel) {
    return texel == 0 ? cycleReads(cycle, C_TEXEL0, C_TEXEL0_ALPHA, A_TEXEL0)
                      : cycleReads(cycle, C_TEXEL1, C_TEXEL1_ALPHA, A_TEXEL1);
}

} // namespace

uint32_t decodeCombinerColorA(uint32_t value) {
    if (value <= 5) {
        return value;
    }
    return value == 6 ? C_ONE : (value == 7 ? C_NOISE : C_ZERO);
}

uint32_t decodeCombinerColorB(uint32_t value) {
    if (value <= 5) {
        return value;
    }
    return value == 6 ? C_KEY_CENTER : (value == 7 ? C_K4 : C_ZERO);
}

uint32_t decodeCombinerColorC(uint32_t value) {
    if (value <= 5) {
        return value;
    }
    // This slot cannot select C_KEY_CENTER, whose code is 6, so from there the codes run one ahead
    // of the field: 8 becomes 9, C_TEXEL0_ALPHA.
    if (value <= 14) {
        return value + 1;  // 6 to 14 are KEY_SCALE to PRIM_LOD_FRAC
    }
    return value == 15 ? C_K5 : C_ZERO;
}

uint32_t decodeCombinerColorD(uint32_t value) {
    if (value <= 5) {
        return value;
    }
    return value == 6 ? C_ONE : C_ZERO;
}

uint32_t decodeCombinerAlphaABD(uint32_t value) {
    if (value <= 5) {
        return value;
    }
    return value == 6 ? A_ONE : A_ZERO;
}

// Differs from the other alpha slots at 0 and 6, which select the two LOD fractions here instead
// of the combined alpha and one.
uint32_t decodeCombinerAlphaC(uint32_t value) {
    switch (value) {
    case 0:
        return A_LOD_FRACTION;
    case 6:
        return A_PRIM_LOD_FRAC;
    case 7:
        return A_ZERO;
    default:
        return value;
    }
}

uint32_t decodeCombinerInput(uint64_t combiner, uint32_t input, bool secondCycle) {
    // The colour array has four entries, so a larger index would read past it.
    if (input > 3) {
        return C_ZERO;
    }
    return decodeCycle(combiner, secondCycle).color[input];
}

bool usesTexture(uint64_t combiner, uint64_t otherMode, uint32_t texel, bool exactOneCycle) {
    const uint32_t cycleType = uint32_t(otherMode >> 52) & 3u;
    switch (cycleType) {
    case 2:  // copy
        return texel == 0;
    case 3:  // fill
        return false;
    case 1:  // two-cycle
        return cycleReadsTexel(decodeCycle(combiner, false), texel) ||
               cycleReadsTexel(decodeCycle(combiner, true), 1 - texel);
    default:  // one-cycle: the hardware reads the second cycle's fields
        if (exactOneCycle) {
            return cycleReadsTexel(decodeCycle(combiner, true), texel);
        }
        // Both texels are reported as texel 0 here: a cycle naming only TEXEL1 gives true for
        // texel 0 and false for texel 1.
        if (texel != 0) {
            return false;
        }
        const CombinerCycle cycle = decodeCycle(combiner, true);
        return cycleReadsTexel(cycle, 0) || cycleReadsTexel(cycle, 1);
    }
}

} // namespace RO64
