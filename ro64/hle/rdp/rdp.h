// The emulated state of the Reality Display Processor as the display lists set it: TMEM, the
// texture, colour and depth images, eight tile descriptors, the colour and combine registers
// with their small stacks, the scissor, the convert and key values and the extended values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/common/rdp/load_operation.h"
#include "ro64/common/rdp/load_tile.h"
#include "ro64/common/rdp/tmem_size.h"
#include "ro64/hle/rdp/extended_alignment.h"

namespace RO64 {

class State;
struct GBI;
struct TMEMRegion;

// A register with a 16-entry stack; depth 1 is the base entry alone, and the current value is
// entry depth - 1.
template <typename T> struct RDPStack {
    static constexpr int32_t Capacity = 16;

    std::array<T, Capacity> entries{};
    int32_t depth = 1;

    T& top() { return entries[size_t(depth - 1)]; }
    const T& top() const { return entries[size_t(depth - 1)]; }
};

struct ColorImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
};

// A raw RDP command split across two lists: the bytes held so far and the bytes missing.
struct RDPRawCommandBuffer {
    std::array<uint8_t, 256> bytes{};
    uint32_t held = 0;
    uint32_t missing = 0;
};

class RDP {
public:
    static constexpr uint32_t TileCount = 8;
    static constexpr uint32_t TMEMWordCount = TMEMBytes / 8;
    static constexpr int32_t BaseScissorSize = 8192;  // 2048 pixels in 10.2

    // Zeroes everything, sets the alignments to their defaults and every scissor entry to
    // the null rectangle, and fills the raw command lengths. The State resets it afterwards.
    explicit RDP(State* state);
    RDP(const RDP&) = delete;
    RDP& operator=(const RDP&) = delete;

    // Every stack to depth 1 and its base entry to 0, the base scissor to 2048 × 2048
    // pixels, the raw-command counts to 0, then `clearExtended`. Nothing resets the RDP
    // between display lists.
    void reset();
    // The extended values, also reset at every full sync: both alignments, the base scissor
    // origins, both scale modes and the extended flags.
    void clearExtended();

    // Raw command length in 64-bit words by opcode (byte AND 0x3F).
    static uint8_t rawCommandLength(uint8_t opcode);

    // Red and green of 32-bit RGBA tiles in the lower half, blue and alpha in the upper.
    std::array<uint8_t, TMEMBytes> tmem{};
    TextureImage textureImage;
    std::array<LoadTile, TileCount> tiles{};
    // A non-zero hash makes draws of that tile take their texture from it instead of TMEM.
    std::array<uint64_t, TileCount> tileReplacementHash{};
    ColorImage colorImage;
    bool colorImageChanged = false;
    uint32_t depthImage = 0;
    bool depthImageChanged = false;
    ExtendedAlignment rectAlignment;
    ExtendedAlignment scissorAlignment;
    uint8_t rectScaleMode = 0;  // 0 automatic; 1 and 2 the frame pipeline's overrides
    uint8_t scissorScaleMode = 0;
    std::array<uint16_t, RDPStack<FixedRect>::Capacity> scissorLeftOrigin{};
    std::array<uint16_t, RDPStack<FixedRect>::Capacity> scissorRightOrigin{};
    uint32_t extendedFlags = 0;
    // The load replayed last into each TMEM word address, for texture dumps.
    std::array<LoadOperation, TMEMWordCount> tmemLoads{};
    RDPRawCommandBuffer rawCommand;
    GBI* commandGBI = nullptr;  // the raw RDP command table
    std::array<uint8_t, 256> commandLength{};
    State* state;

    // No stack: the RSP keeps the stacked copy.
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;

    RDPStack<uint64_t> combine;
    RDPStack<float4> envColor;
    RDPStack<float4> primColor;
    std::array<float4, RDPStack<float4>::Capacity> primLOD{};  // {fraction, minimum level}; with primColor
    RDPStack<float4> primDepth;                                 // {z, delta z}; never pushed
    RDPStack<float4> blendColor;
    RDPStack<float4> fogColor;
    RDPStack<uint32_t> fillColor;
    RDPStack<FixedRect> scissor;
    std::array<uint8_t, RDPStack<FixedRect>::Capacity> scissorMode{};

    int32_t convert[6] = {};  // K0..K5 as the command gives them
    float4 keyCenter;         // {r, g, b, 0}, each / 255
    float4 keyScale;
    // Scratch of a framebuffer load: the TMEM regions it recorded, which receive its tile copy.
    std::vector<TMEMRegion*> tileCopyTargets;
};

} // namespace RO64
