// Raw RDP command lists for tests, written word by word in the public command formats, as the RDP
// reads them from memory (commands numbered 0x00 to 0x3F; positions in 10.2 fixed point).
#pragma once

#include <cstdint>
#include <vector>

namespace render_test {

// One cycle of the colour combiner, (a - b) × c + d, and of the alpha combiner.
struct CombinerCycle {
    uint32_t a, b, c, d;
    uint32_t alphaA, alphaB, alphaC, alphaD;
};

// The inputs that pass TEXEL0 through: (0 - 0) × 0 + TEXEL0, colour and alpha.
constexpr CombinerCycle Texel0Cycle = {15, 15, 31, 1, 7, 7, 7, 1};
// The second cycle's: (0 - 0) × 0 + COMBINED.
constexpr CombinerCycle CombinedCycle = {15, 15, 31, 0, 7, 7, 7, 0};

class RDPCommandList {
public:
    // Positions and sizes in 10.2 of whole pixels.
    static constexpr uint32_t px(uint32_t pixels) { return pixels << 2; }

    void setColorImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
        command(0x3F, fmt << 21 | siz << 19 | (width - 1), address);
    }
    void setTextureImage(uint32_t fmt, uint32_t siz, uint32_t width, uint32_t address) {
        command(0x3D, fmt << 21 | siz << 19 | (width - 1), address);
    }
    void setDepthImage(uint32_t address) { command(0x3E, 0, address); }
    void setScissor(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
        command(0x2D, ulx << 12 | uly, lrx << 12 | lry);
    }
    // The other-mode words: H without its command byte, and L.
    void setOtherMode(uint32_t high, uint32_t low) { command(0x2F, high & 0xFFFFFF, low); }
    void setCombine(const CombinerCycle& first, const CombinerCycle& second) {
        command(0x3C,
                first.a << 20 | first.c << 15 | first.alphaA << 12 | first.alphaC << 9 | second.a << 5 | second.c,
                first.b << 28 | second.b << 24 | second.alphaA << 21 | second.alphaC << 18 | first.d << 15 |
                    first.alphaB << 12 | first.alphaD << 9 | second.d << 6 | second.alphaB << 3 | second.alphaD);
    }
    void setFillColor(uint32_t color) { command(0x37, 0, color); }
    void setPrimColor(uint32_t rgba) { command(0x3A, 0, rgba); }
    struct Tile {
        uint32_t fmt = 0, siz = 2, line = 0, tmem = 0, palette = 0;
        uint32_t cms = 0, masks = 0, shifts = 0, cmt = 0, maskt = 0, shiftt = 0;
    };
    void setTile(uint32_t tile, const Tile& t) {
        command(0x35, t.fmt << 21 | t.siz << 19 | t.line << 9 | t.tmem,
                tile << 24 | t.palette << 20 | t.cmt << 18 | t.maskt << 14 | t.shiftt << 10 | t.cms << 8 |
                    t.masks << 4 | t.shifts);
    }
    void loadTile(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
        command(0x34, uls << 12 | ult, tile << 24 | lrs << 12 | lrt);
    }
    void setTileSize(uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
        command(0x32, uls << 12 | ult, tile << 24 | lrs << 12 | lrt);
    }
    // S and T in S10.5, the steps in S5.10.
    void textureRectangle(uint32_t tile, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, int16_t s,
                          int16_t t, int16_t dsdx, int16_t dtdy, bool flip = false) {
        command(flip ? 0x25 : 0x24, lrx << 12 | lry, tile << 24 | ulx << 12 | uly);
        words.push_back(uint32_t(uint16_t(s)) << 16 | uint16_t(t));
        words.push_back(uint32_t(uint16_t(dsdx)) << 16 | uint16_t(dtdy));
    }
    void fillRectangle(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
        command(0x36, lrx << 12 | lry, ulx << 12 | uly);
    }
    void pipeSync() { command(0x27, 0, 0); }
    void fullSync() { command(0x29, 0, 0); }
    // A command of whole words as they stand (a triangle).
    void raw(const std::vector<uint32_t>& commandWords) {
        words.insert(words.end(), commandWords.begin(), commandWords.end());
    }

    std::vector<uint32_t> words;

private:
    void command(uint32_t id, uint32_t w0, uint32_t w1) {
        words.push_back(id << 24 | w0);
        words.push_back(w1);
    }
};

} // namespace render_test
