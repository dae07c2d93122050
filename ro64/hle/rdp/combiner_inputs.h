// What the RDP colour combiner reads: its G_SETCOMBINE fields decoded to input codes, and
// whether a combiner samples a texel.
#pragma once

#include <cstdint>

namespace RO64 {

// Decoded input codes; the debugger prints these names. Colour and alpha inputs share the
// numbers 0 to 9.
namespace CombinerInput {
enum : uint32_t {
    C_COMBINED = 0,
    C_TEXEL0 = 1,
    C_TEXEL1 = 2,
    C_PRIMITIVE = 3,
    C_SHADE = 4,
    C_ENVIRONMENT = 5,
    C_KEY_CENTER = 6,
    C_KEY_SCALE = 7,
    C_COMBINED_ALPHA = 8,
    C_TEXEL0_ALPHA = 9,
    C_TEXEL1_ALPHA = 10,
    C_PRIMITIVE_ALPHA = 11,
    C_SHADE_ALPHA = 12,
    C_ENV_ALPHA = 13,
    C_LOD_FRACTION = 14,
    C_PRIM_LOD_FRAC = 15,
    C_NOISE = 16,
    C_K4 = 17,
    C_K5 = 18,
    C_ONE = 19,
    C_ZERO = 20,

    A_COMBINED = 0,
    A_TEXEL0 = 1,
    A_TEXEL1 = 2,
    A_PRIMITIVE = 3,
    A_SHADE = 4,
    A_ENVIRONMENT = 5,
    A_LOD_FRACTION = 6,
    A_PRIM_LOD_FRAC = 7,
    A_ONE = 8,
    A_ZERO = 9,
};
}

// One field value each (4, 4, 5, 3, 3 and 3 bits).
uint32_t decodeCombinerColorA(uint32_t value);
uint32_t decodeCombinerColorB(uint32_t value);
uint32_t decodeCombinerColorC(uint32_t value);
uint32_t decodeCombinerColorD(uint32_t value);
uint32_t decodeCombinerAlphaABD(uint32_t value);
uint32_t decodeCombinerAlphaC(uint32_t value);

// The colour input 0 to 3 (A, B, C, D) of the first or the second cycle; any other input
// gives C_ZERO. The combiner is G_SETCOMBINE with command word 0 in its low half.
uint32_t decodeCombinerInput(uint64_t combiner, uint32_t input, bool secondCycle);

// Whether a draw samples TEXEL0 (texel 0) or TEXEL1 (texel 1). The other mode has other mode
// L in its low half. Copy mode samples texel 0 only, fill mode nothing. One-cycle mode reads
// the second cycle's fields; without exactOneCycle it answers for texel 0 whether any texel
// is read and never reports texel 1. In two-cycle mode the second cycle's TEXEL0 is the
// first cycle's TEXEL1, and the reverse.
bool usesTexture(uint64_t combiner, uint64_t otherMode, uint32_t texel, bool exactOneCycle);

} // namespace RO64
