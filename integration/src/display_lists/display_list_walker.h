// Walking one of the game's display lists for the diagnostics, as the microcode would:
// commands in order, G_DL calls and branches, G_ENDDL returns, segment updates, and a cap
// on the number of commands so that a list that loops still ends. Guest memory is only
// read.
#pragma once

#include <cstdint>
#include <vector>

// Command bytes of the game's microcode family that the walkers act on or name.
namespace display_list_op {
constexpr uint8_t kNoop = 0x00;
constexpr uint8_t kMatrix = 0x01;
constexpr uint8_t kMoveMem = 0x03;
constexpr uint8_t kVertex = 0x04;
constexpr uint8_t kDisplayList = 0x06;
constexpr uint8_t kExtended = 0x64;
constexpr uint8_t kEndDisplayList = 0xB8;
constexpr uint8_t kMoveWord = 0xBC;
constexpr uint8_t kLoadTlut = 0xF0;
constexpr uint8_t kLoadBlock = 0xF3;
constexpr uint8_t kLoadTile = 0xF4;
constexpr uint8_t kSetTextureImage = 0xFD;
constexpr uint8_t kSetDepthImage = 0xFE;
constexpr uint8_t kSetColorImage = 0xFF;
} // namespace display_list_op

struct DisplayListCommand {
    uint32_t offset = 0; // RDRAM offset of the command (before masking)
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    uint32_t depth = 0;  // G_DL calls open when the command was read

    uint8_t op() const { return static_cast<uint8_t>(w0 >> 24); }
};

class DisplayListWalker {
public:
    static constexpr uint32_t kCommandLimit = 60000;
    static constexpr uint32_t kSegmentMovewordIndex = 6;

    // Starts at `address` & `offset_mask`; commands are read at their offset & `offset_mask`
    // (rounded down to a word), so `rdram` must be readable for offset_mask + 1 bytes.
    DisplayListWalker(const uint8_t* rdram, uint32_t address, uint32_t offset_mask);

    // The next command, after which the walker follows it (call, branch, return, segment).
    // False once the outermost G_ENDDL was read or the command limit is reached.
    bool next(DisplayListCommand& command);
    // The word pair after the last command read, taken as that command's parameters: the
    // walk goes on behind it and nothing in it is acted on. False at the command limit.
    bool takeParameters(DisplayListCommand& parameters);

    // A segmented address as an RDRAM offset in the game's 8 MiB.
    uint32_t resolve(uint32_t segmented) const;
    bool stoppedAtLimit() const { return stoppedAtLimit_; }

private:
    bool read(DisplayListCommand& command);
    void follow(const DisplayListCommand& command);

    const uint8_t* rdram_;
    uint32_t offsetMask_;
    uint32_t cursor_;
    uint32_t commandCount_ = 0;
    bool ended_ = false;
    bool stoppedAtLimit_ = false;
    uint32_t segments_[16] = {};
    std::vector<uint32_t> returnStack_;
};
