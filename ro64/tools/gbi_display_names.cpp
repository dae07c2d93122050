/*
 * Turns raw N64 graphics codes and packed words into text, without drawing anything. A code
 * indexes a table of names, and one past the table's end gives an Unknown text instead of a read
 * out of bounds. Packed words are first cut into bit fields, and combiner fields also pass through
 * a decoder for their slot before the lookup. The functions returning a plain pointer hand out
 * string literals, which the caller need not free or copy.
 */
#include "ro64/tools/gbi_display_names.h"

#include "ro64/common/system/format_message.h"
#include "ro64/hle/rdp/combiner_inputs.h"
#include "ro64/hle/workload/workload.h"

namespace RO64 {

namespace {

// The formatted text; formatting is printf's.
template <typename... Args> std::string format(const char* text, Args... args) {
    std::string result;
    formatMessage(result, text, args...);
    return result;
}

// A null entry is a code without a name.
template <size_t N> std::string tableName(const char* const (&names)[N], uint32_t code) {
    // The range test runs before the table is read. In the image format table, both the null entry
    // 1 and the missing entry 7 take the fallback, giving "Unknown (1)" and "Unknown (7)".
    return code < N && names[code] != nullptr ? std::string(names[code]) : format("Unknown (%d)", int(code));
}

// Unlike tableName, this does not test for a null entry and would pass it on, so tables read
// through it need a name in each slot.
template <size_t N> const char* tableEntry(const char* const (&names)[N], uint32_t code, const char* unknown) {
    return code < N ? names[code] : unknown;
}

// Bit 0 is the lowest. bits(0x00300000, 20, 2) shifts down to 3 and masks with 3, giving 3. The
// count must stay below 32, as a shift by the full width is undefined.
uint32_t bits(uint32_t word, uint32_t first, uint32_t count) { return (word >> first) & ((1u << count) - 1u); }

// Where one cycle's inputs lie: word (0 or 1), first bit and width of a, b, c and d.
struct InputField {
    uint32_t word;
    uint32_t first;
    uint32_t count;
};

// Index i of both arrays is the same slot of the equation (a - b) * c + d, so the order here must
// match the decoder arrays and the format string in combinerText.
struct CycleFields {
    InputField color[4];
    InputField alpha[4];
};

// The first row is cycle 0, the second cycle 1. For example, colour input a of cycle 1 is {0, 5,
// 4}: word 0, bits 5 to 8, so a word 0 of 0x60 gives code 3.
constexpr CycleFields CombinerFields[2] = {
    {{{0, 20, 4}, {1, 28, 4}, {0, 15, 5}, {1, 15, 3}}, {{0, 12, 3}, {1, 12, 3}, {0, 9, 3}, {1, 9, 3}}},
    {{{0, 5, 4}, {1, 24, 4}, {0, 0, 5}, {1, 6, 3}}, {{1, 21, 3}, {1, 3, 3}, {1, 18, 3}, {1, 0, 3}}},
};

using Decoder = uint32_t (*)(uint32_t);

// Cuts out the four codes, decodes each for its slot and names the result. The number in brackets
// is the raw code from the command, not the decoded value that chose the name.
std::string combinerText(uint64_t combine, const InputField (&fields)[4], const Decoder (&decoders)[4],
                         const char* (*name)(uint32_t)) {
    // Word 0 is the low half of the 64-bit value; the word indexes in CombinerFields rely on this
    // order.
    const uint32_t words[2] = {uint32_t(combine), uint32_t(combine >> 32)};
    uint32_t codes[4];
    const char* names[4];
    for (int i = 0; i < 4; ++i) {
        codes[i] = bits(words[fields[i].word], fields[i].first, fields[i].count);
        names[i] = name(decoders[i](codes[i]));
    }
    return format("(%s(%u) - %s(%u)) * %s(%u) + %s(%u)", names[0], codes[0], names[1], codes[1], names[2], codes[2],
                  names[3], codes[3]);
}

const char* flagName(uint32_t word, uint32_t bit, const char* set, const char* clear) {
    return ((word >> bit) & 1u) != 0 ? set : clear;
}

} // namespace

std::string framebufferPairLabel(uint32_t pair) { return format("Framebuffers #%u", pair); }

// The table position is the projection type's numeric value, so a change to the order of the types
// must be made here too.
const char* projectionTypeName(uint32_t type) {
    static const char* const names[] = {"Unknown", "Perspective", "Orthographic", "Rectangle", "Triangle"};
    return tableEntry(names, type, "Unknown");
}

std::string projectionLabel(const Workload& workload, uint32_t pair, uint32_t projection) {
    uint32_t type = Projection::None;
    // The pair's bound is tested first, and the short circuit keeps an invalid pair from being
    // used to read its projection count. Both indexes must be below the counts; otherwise the type
    // stays None and only the label is produced.
    if (pair < workload.framebufferPairCount && projection < workload.framebufferPairs[pair].projectionCount) {
        type = workload.framebufferPairs[pair].projections[projection].type;
    }
    return format("%s #%u", projectionTypeName(type), projection);
}

std::string imageFormatName(uint32_t fmt) {
    // Format 1 (YUV) is not one the debugger names.
    static const char* const names[] = {"G_IM_FMT_RGBA", nullptr, "G_IM_FMT_CI", "G_IM_FMT_IA", "G_IM_FMT_I"};
    return tableName(names, fmt);
}

std::string imageSizeName(uint32_t siz) {
    static const char* const names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return tableName(names, siz);
}

// The mode is a pair of flags, mirror as 1 and clamp as 2, so index 3 names both.
std::string wrapModeName(uint32_t mode) {
    static const char* const names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    return tableName(names, mode);
}

std::string transformGroupText(const TransformGroup& g) {
    // The arguments must follow the labels one for one. The settings all print with %u, so two
    // swapped arguments would still format but show under the wrong names.
    return format("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u "
                  "EDIT %u)",
                  g.id, g.position, g.rotation, g.scale, g.skew, g.perspective, g.vertices, g.texcoords, g.tiles,
                  g.lookAt, g.ordering, g.aspect, g.editable);
}

std::array<std::string, 4> matrixRowTexts(const float4x4& m) {
    std::array<std::string, 4> rows;
    for (int r = 0; r < 4; ++r) {
        rows[r] = format("%f %f %f %f", m[r].x, m[r].y, m[r].z, m[r].w);
    }
    return rows;
}

// The index is a value from the colour decoders, not a raw command code. One numbering serves all
// four slots, which is why a single table is enough.
const char* colorCombinerInputName(uint32_t value) {
    static const char* const names[] = {
        "C_COMBINED",       "C_TEXEL0",         "C_TEXEL1",      "C_PRIMITIVE",       "C_SHADE",
        "C_ENVIRONMENT",    "C_KEY_CENTER",     "C_KEY_SCALE",   "C_COMBINED_ALPHA",  "C_TEXEL0_ALPHA",
        "C_TEXEL1_ALPHA",   "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA", "C_ENV_ALPHA",      "C_LOD_FRACTION",
        "C_PRIM_LOD_FRAC",  "C_NOISE",          "C_K4",          "C_K5",              "C_ONE",
        "C_ZERO"};
    return tableEntry(names, value, "Unknown");
}

// Alpha inputs have a numbering of their own: 8 is A_ONE here, while 8 is C_COMBINED_ALPHA in the
// colour table.
const char* alphaCombinerInputName(uint32_t value) {
    static const char* const names[] = {"A_COMBINED", "A_TEXEL0",       "A_TEXEL1",        "A_PRIMITIVE", "A_SHADE",
                                        "A_ENVIRONMENT", "A_LOD_FRACTION", "A_PRIM_LOD_FRAC", "A_ONE",       "A_ZERO"};
    return tableEntry(names, value, "Unknown");
}

std::string colorCombinerText(uint64_t combine, uint32_t cycle) {
    // Each colour slot has its own decoder, since the same raw code can select a different input
    // in a, b, c and d.
    static constexpr Decoder decoders[4] = {decodeCombinerColorA, decodeCombinerColorB, decodeCombinerColorC,
                                            decodeCombinerColorD};
    // Only the lowest bit of the cycle counts, which keeps the index inside the two rows: cycle 2
    // reads as cycle 0.
    return combinerText(combine, CombinerFields[cycle & 1].color, decoders, colorCombinerInputName);
}

std::string alphaCombinerText(uint64_t combine, uint32_t cycle) {
    // Slots a, b and d share one decoder; c, the multiplier, has its own.
    static constexpr Decoder decoders[4] = {decodeCombinerAlphaABD, decodeCombinerAlphaABD, decodeCombinerAlphaC,
                                            decodeCombinerAlphaABD};
    return combinerText(combine, CombinerFields[cycle & 1].alpha, decoders, alphaCombinerInputName);
}

// The lines follow the display order, not the bit order. The table lookups need no range check,
// because a two-bit field cannot exceed 3 and each table has four entries. With 0x0C00, bits 10
// and 11 are both set, so the Z mode is entry 3, ZMODE_DEC.
std::vector<std::string> otherModeLLines(uint32_t l) {
    static const char* const alphaCompare[] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
    static const char* const coverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
    static const char* const zMode[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    return {
        format("Alpha compare: %s", alphaCompare[bits(l, 0, 2)]),
        format("Coverage destination: %s", coverage[bits(l, 8, 2)]),
        format("Coverage multiply alpha: %d", int(bits(l, 12, 1))),
        format("Alpha coverage select: %d", int(bits(l, 13, 1))),
        format("Color on coverage: %d", int(bits(l, 7, 1))),
        format("Anti-aliasing enabled: %d", int(bits(l, 3, 1))),
        format("Z source: %s", flagName(l, 2, "G_ZS_PRIM", "G_ZS_PIXEL")),
        format("Z compare: %d", int(bits(l, 4, 1))),
        format("Z update: %d", int(bits(l, 5, 1))),
        format("Z mode: %s", zMode[bits(l, 10, 2)]),
        format("Force blender: %d", int(bits(l, 14, 1))),
    };
}

// Two-bit fields become a label with a separate value, while single flags are formatted into the
// label and leave the value empty, so they are drawn as one text. For 0x00100000, bits 20 and 21
// hold 1 and the cycle type is G_CYC_2CYCLE. Each table must keep four entries, as it is indexed
// without a check.
std::vector<DisplayLine> otherModeHLines(uint32_t h) {
    static const char* const cycleType[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char* const filter[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char* const detail[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char* const lut[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char* const alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char* const rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    return {
        {"Cycle type:", cycleType[bits(h, 20, 2)]},
        {"Texture filtering:", filter[bits(h, 12, 2)]},
        {"Texture detail:", detail[bits(h, 17, 2)]},
        {"Texture LUT:", lut[bits(h, 14, 2)]},
        {"Alpha Dither:", alphaDither[bits(h, 4, 2)]},
        {"RGB Dither:", rgbDither[bits(h, 6, 2)]},
        {format("Combiner key: %s", flagName(h, 8, "G_CK_KEY", "G_CK_NONE")), ""},
        {format("Texture LOD: %s", flagName(h, 16, "G_TL_LOD", "G_TL_TILE")), ""},
        {format("Texture perspective: %s", flagName(h, 19, "G_TP_PERSP", "G_TP_NONE")), ""},
    };
}

// The same code means different things by input: 3 is FOG_COLOR for a colour but ZERO for either
// multiplier. The final return covers an enum value outside the three cases.
const char* blenderInputName(BlenderInput input, uint32_t code) {
    static const char* const color[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    static const char* const a[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    static const char* const b[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    switch (input) {
    case BlenderInput::Color:
        return tableEntry(color, code, "Unknown");
    case BlenderInput::A:
        return tableEntry(a, code, "Unknown");
    case BlenderInput::B:
        return tableEntry(b, code, "Unknown");
    }
    return "Unknown";
}

} // namespace RO64
