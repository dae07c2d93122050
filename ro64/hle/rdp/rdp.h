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

    // Setters. Each marks the draw attribute it changes; combine and other modes only when
    // they change. Image addresses are masked to 24 bits, or with extended RDRAM and bit 31
    // set taken as absolute offsets.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    // Tile indices are taken modulo 8, as the command's 3-bit field gives them.
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress, uint8_t palette,
                 uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setCombine(uint64_t value);
    void setOtherMode(uint32_t high, uint32_t low);
    // RGBA8 colours, red in the top byte.
    void setEnvColor(uint32_t color);
    void setBlendColor(uint32_t color);
    void setFogColor(uint32_t color);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color);
    void setPrimDepth(uint16_t z, uint16_t deltaZ);
    void setFillColor(uint32_t color);
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    // The key widths are not kept.
    void setKeyR(uint8_t centerR, uint8_t scaleR, uint16_t widthR);
    void setKeyGB(uint8_t centerG, uint8_t scaleG, uint16_t widthG, uint8_t centerB, uint8_t scaleB, uint16_t widthB);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissorExtended(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                            const ExtendedAlignment& alignment);
    void setRectAlignment(const ExtendedAlignment& alignment) { rectAlignment = alignment; }
    void setScissorAlignment(const ExtendedAlignment& alignment) { scissorAlignment = alignment; }
    void setRectScaleMode(uint8_t mode) { rectScaleMode = mode & 3u; }
    void setScissorScaleMode(uint8_t mode) { scissorScaleMode = mode & 3u; }
    void setExtendedFlagBit0(uint32_t value);
    void setExtendedFlagBits1To2(uint32_t value);
    void setExtendedFlagBit3(uint32_t value);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);
    void clearTileReplacementHash(uint8_t tile);
    // Stores the raw RDP command table of the interpreter's GBI manager.
    void setCommandGBI();

    // The stacks: a push at depth 16 and a pop at depth 1 do nothing. Pushes mark nothing.
    void pushScissor();
    void popScissor();
    void pushCombine();
    void popCombine();
    void pushEnvColor();
    void popEnvColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void pushPrimColor();
    void popPrimColor();

    // Loads while a display list runs: the coordinates are stored, the source is checked
    // against the framebuffers and the load is recorded for the full sync; TMEM is untouched.
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // With track, the framebuffer bookkeeping of a load; without, its copy into TMEM. A source
    // outside guest memory copies nothing (and leaves a message).
    void loadBlockOperation(const LoadTile& tile, const TextureImage& image, bool track);
    void loadTileOperation(const LoadTile& tile, const TextureImage& image, bool track);
    void loadTLUTOperation(const LoadTile& tile, const TextureImage& image, bool track);
    // Replays a recorded load into TMEM at the full sync, keeping it as the last load of its
    // TMEM word for texture dumps.
    void replayLoad(const LoadOperation& operation);
    // The copy of a load into TMEM: the bytes that survive the whole load, each written once,
    // whatever size the tile claims. Returns the count of bytes written, at most TMEMBytes.
    uint32_t copyToTMEM(LoadOperation::Type type, const LoadTile& tile, const TextureImage& image);

    // A pending colour or depth image change closes the current framebuffer pair and opens a
    // new one.
    void checkFramebufferPair();
    // A load from the current pair's drawn colour (or depth) range closes the pair.
    void checkImageOverlap(uint64_t start, uint64_t end);
    // Records that TMEM words now hold data from the framebuffer the range [start, end) lies
    // in, and with makeCopy the tile copy that draws sample instead.
    void trackFramebufferLoad(uint32_t tmemAddress, uint32_t length, uint32_t mask, uint64_t start, uint64_t end,
                              uint32_t width, uint32_t rows, bool rgba32, bool makeCopy);
    // Whether a tile load of that rectangle would read a framebuffer that a tile copy can show.
    bool isFramebufferTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    // Hashes the guest bytes a background tile would load with the background's kind, into
    // `hash`; true when a texture pack replaces that hash. False, leaving `hash`, when the
    // rectangle is empty or outside guest memory.
    bool hashBackgroundTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                            uint8_t fmt, uint16_t load, uint16_t palette, uint64_t& hash);
    // x placed relative to origin / 1024 of the colour image's width; origins of 0x800 and up
    // leave it.
    int64_t alignedX(int64_t x, uint16_t origin) const;

    // Rectangles and raw triangles, recorded as draw-call geometry (10.2 coordinates).
    void texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t, int16_t dsdx,
                 int16_t dtdy, bool flip);
    void texRectExtended(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                         int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& alignment);
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRectExtended(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& alignment);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy,
                  bool flip, const ExtendedAlignment& alignment);
    // n triangles: 3n positions of 4 floats (x and y in pixels), 3n texture coordinates of 2
    // and 3n colours of 4.
    void drawTris(uint32_t count, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                  uint8_t levels);
    // Widens the sampled texel bounds of the open draw call's tiles.
    void extendTileBounds(float s, float t);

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

private:
    uint32_t imageAddress(uint32_t address) const;
    // A tile descriptor's coordinates: 10.2 for tiles, texels and dxt after a block load.
    void storeCoordinates(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    static LoadTile withCoordinates(LoadTile tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    uint32_t cycleType() const { return (otherModeH >> 20) & 3u; }
    // The common path of the three display-list loads, after the coordinates were stored.
    void recordLoad(LoadOperation::Type type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void trackLoad(LoadOperation::Type type, const LoadTile& tile, const TextureImage& image);
};

} // namespace RO64
