// The record of one microcode family: its command table, its reset callbacks, its values of
// the GBI constants that differ between families and the flags of the detected microcode.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "ro64/hle/gbi/display_list.h"

namespace RO64 {

// The family id, also the index of the family's record.
enum class GBIUCode : uint32_t {
    None = 0,  // a known microcode that is not interpreted
    RDP = 1,   // the raw RDP command table
    F3D = 2,
    F3DGE = 3,
    F3DPD = 4,
    F3DWR = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};

constexpr uint32_t GBIUCodeCount = 12;

// The GBI constants whose values differ between the F3D and F3DEX2 families.
enum class GBIConstant : uint32_t {
    G_MTX_MODELVIEW = 0,
    G_MTX_PROJECTION = 1,
    G_MTX_MUL = 2,
    G_MTX_LOAD = 3,
    G_MTX_NOPUSH = 4,
    G_MTX_PUSH = 5,
    G_TEXTURE_ENABLE = 6,
    G_SHADING_SMOOTH = 7,
    G_CULL_FRONT = 8,
    G_CULL_BACK = 9,
    G_CULL_BOTH = 10,
};

// Variant flags of a detected microcode.
struct GBIFlags {
    bool LX = false;   // carried along; nothing consults it
    bool NoN = false;  // no near clipping
    bool Rej = false;
    bool H = false;
    bool pointLighting = false;
};

struct GBI {
    using ResetFunction = void (*)(State* state);

    GBIUCode ucode = GBIUCode::None;  // None until the record is built
    ResetFunction taskStartReset = nullptr;
    ResetFunction ucodeLoadReset = nullptr;
    std::array<GBIFunction, 256> table{};  // a null entry ignores the command
    std::unordered_map<GBIConstant, uint32_t> constants;
    GBIFlags flags;

    // The RDP commands: with microcode, in the display-list numbering (0xC0 + n) with the
    // three-word texture rectangles; without, in the raw numbering with the two-word texture
    // rectangles and the edge-coefficient triangles.
    void setupRDPCommands(bool microcode);
    // The family builders. Each runs after setupRDPCommands(true) and replaces the entries
    // it names; the variants start from their base family's table.
    void setupF3D();
    void setupF3DGE();
    void setupF3DPD();
    void setupF3DWR();
    void setupF3DEX();
    void setupF3DEX2();
    void setupF3DZEX2();
    void setupL3DEX2();
    void setupS2DEX();
    void setupS2DEX2();
};

} // namespace RO64
