/*
 * Holds the fixed data by which a microcode is matched to its command family. Descriptors pair a
 * name with a family and flags, and the text and data rows point at them by prefix size and hash.
 * The rows keep plain pointers, so the descriptors are constants that live as long as the program.
 * One row may name several descriptors, and some descriptors appear in the text table only.
 */
#include "ro64/hle/gbi/gbi_database.h"

namespace RO64 {

namespace {

constexpr GBIFlags Plain{};

const GBIDescriptor F3D_2_0D{"2.0D, 04-01-96 (F3D SDK 2.0F)", GBIUCode::F3D, Plain};
const GBIDescriptor F3D_2_0G{"2.0G, 09-30-96 (F3D SDK Unknown)", GBIUCode::F3D, Plain};
const GBIDescriptor F3D_2_0H{"2.0H, 02-12-97 (F3D SDK Unknown)", GBIUCode::F3D, Plain};
const GBIDescriptor F3DEX_1_23{"F3DEX 1.23", GBIUCode::F3DEX, Plain};
const GBIDescriptor F3DEX2_2_08{"F3DEX2.fifo 2.08", GBIUCode::F3DEX2, Plain};
const GBIDescriptor S2DEX2_2_05{"S2DEX2.fifo 2.05", GBIUCode::S2DEX2, Plain};
const GBIDescriptor S2DEX2_2_06{"S2DEX2.fifo 2.06", GBIUCode::S2DEX2, Plain};
const GBIDescriptor S2DEX2_2_07{"S2DEX2.fifo 2.07", GBIUCode::S2DEX2, Plain};
const GBIDescriptor S2DEX2_2_08{"S2DEX2.fifo 2.08", GBIUCode::S2DEX2, Plain};
// The demo's own microcode, whose command set is the F3D family's.
const GBIDescriptor KestruneDemo{"KestruneDemo graphics microcode 1.0", GBIUCode::F3D, Plain};

} // namespace

const GBIDatabase& builtInGBIDatabase() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. Two text rows share the size 0x18C0, so size alone does not identify a row.
    static const GBIDatabase database{
        .text =
            {
                {0x1400, 0x34eaa6e921bcf1b2ull, {&F3D_2_0D, &F3D_2_0G, &F3D_2_0H}},
                {0x1430, 0xac03de5b7b1e710full, {&F3DEX_1_23}},
                {0x1390, 0xcf55fae288bfe48dull, {&F3DEX2_2_08}},
                {0x18C0, 0x7f6dea6a33ff67bdull, {&S2DEX2_2_05, &S2DEX2_2_06, &S2DEX2_2_07}},
                {0x18C0, 0x9300f34f3b438634ull, {&S2DEX2_2_08}},
                {0x20, 0x2EF5AA09C629D11Eull, {&KestruneDemo}},
            },
        .data =
            {
                {0x800, 0x49651e384b48f694ull, {&F3D_2_0D}},
                {0x800, 0x3828b4f75b0a0e6aull, {&F3DEX_1_23}},
                {0x420, 0x3d4cab9c82ad3772ull, {&F3DEX2_2_08}},
                {0x390, 0x50ef0dfbd3a8cd0full, {&S2DEX2_2_08}},
                {0x40, 0xCE22D5E2D84B9448ull, {&KestruneDemo}},
            },
    };
    return database;
}

} // namespace RO64
