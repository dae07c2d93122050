// The RDP commands in both numberings: inside an RSP display list (0xC0 + n, one word each
// except the three-word texture rectangles) and in a raw RDP list (n, with two-word texture
// rectangles and the edge-coefficient triangles).
#include <cmath>
#include <cstring>

#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/gbi/raw_triangle.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

using namespace gbi;

// The full sync is the State's; a State without one only raises the interrupt.
template <typename S> void runFullSync(S& state) {
    // The test has to sit in a template: with a dependent type a missing member makes the
    // condition false, while in an ordinary function it would not compile.
    if constexpr (requires { state.fullSync(); }) {
        state.fullSync();
    }
}

// The sync runs before the interrupt is raised, so the guest is not told of completion while that
// work is still outstanding.
void fullSync(State* state, DisplayList**) {
    runFullSync(*state);
    state->raiseDPInterrupt();
}

// Green takes the upper half of w1 and the upper 12-bit field of w0, blue the lower ones. Each
// colour passes its two bytes first and its 12-bit width last.
void setKeyGB(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setKeyGB(uint8_t(c.w1Bits(24, 8)), uint8_t(c.w1Bits(16, 8)), uint16_t(c.w0Bits(12, 12)),
                         uint8_t(c.w1Bits(8, 8)), uint8_t(c.w1Bits(0, 8)), uint16_t(c.w0Bits(0, 12)));
}

// Red fits in w1 alone, with its width in bits 16 to 27, so w0 gives nothing but the command.
void setKeyR(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setKeyR(uint8_t(c.w1Bits(8, 8)), uint8_t(c.w1Bits(0, 8)), uint16_t(c.w1Bits(16, 12)));
}

// The third coefficient straddles the words: the low four bits of w0 are its upper part and the
// top five bits of w1 its lower part. A nibble of 1 and a five-bit value of 2 give (1 << 5) | 2 =
// 34. All six are passed as plain 9-bit values from 0 to 511, with no sign extension at this
// point.
void setConvert(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setConvert(int32_t(c.w0Bits(13, 9)), int32_t(c.w0Bits(4, 9)),
                           int32_t((c.w0Bits(0, 4) << 5) | c.w1Bits(27, 5)), int32_t(c.w1Bits(18, 9)),
                           int32_t(c.w1Bits(9, 9)), int32_t(c.w1Bits(0, 9)));
}

// The upper-left corner is in w0 and the lower-right in w1, the reverse of the rectangle commands.
// Coordinates stay in 10.2 fixed point, so a right edge of 320 pixels arrives as 1280.
void setScissor(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setScissor(uint8_t(c.w1Bits(24, 2)), int32_t(c.w0Bits(12, 12)), int32_t(c.w0Bits(0, 12)),
                           int32_t(c.w1Bits(12, 12)), int32_t(c.w1Bits(0, 12)));
}

void setPrimDepth(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setPrimDepth(uint16_t(c.w1Bits(16, 16)), uint16_t(c.w1Bits(0, 16)));
}

// The upper word is cut to 24 bits to drop the command byte; the lower word is used whole.
void setOtherMode(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setOtherMode(c.w0Bits(0, 24), c.w1);
}

// The three-bit field keeps the tile index within 0 to 7, here and in the tile and load commands
// below.
void loadTLUT(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->loadTLUT(uint8_t(c.w1Bits(24, 3)), uint16_t(c.w0Bits(12, 12)), uint16_t(c.w0Bits(0, 12)),
                         uint16_t(c.w1Bits(12, 12)), uint16_t(c.w1Bits(0, 12)));
}

void setTileSize(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setTileSize(uint8_t(c.w1Bits(24, 3)), uint16_t(c.w0Bits(12, 12)), uint16_t(c.w0Bits(0, 12)),
                            uint16_t(c.w1Bits(12, 12)), uint16_t(c.w1Bits(0, 12)));
}

// Shares its bit layout with loadTile, but the last field is the step of t per 64-bit word rather
// than a bottom edge, so the two calls are not interchangeable.
void loadBlock(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->loadBlock(uint8_t(c.w1Bits(24, 3)), uint16_t(c.w0Bits(12, 12)), uint16_t(c.w0Bits(0, 12)),
                          uint16_t(c.w1Bits(12, 12)), uint16_t(c.w1Bits(0, 12)));
}

void loadTile(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->loadTile(uint8_t(c.w1Bits(24, 3)), uint16_t(c.w0Bits(12, 12)), uint16_t(c.w0Bits(0, 12)),
                         uint16_t(c.w1Bits(12, 12)), uint16_t(c.w1Bits(0, 12)));
}

// In w1 the T fields sit together above the S fields, while the call takes them in pairs with T
// before S: mode from bits 18 and 8, mask from 14 and 4, shift from 10 and 0. Reordering the
// arguments to follow the bits would mix up the two axes.
void setTile(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setTile(uint8_t(c.w1Bits(24, 3)), uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)),
                        uint16_t(c.w0Bits(9, 9)), uint16_t(c.w0Bits(0, 9)), uint8_t(c.w1Bits(20, 4)),
                        uint8_t(c.w1Bits(18, 2)), uint8_t(c.w1Bits(8, 2)), uint8_t(c.w1Bits(14, 4)),
                        uint8_t(c.w1Bits(4, 4)), uint8_t(c.w1Bits(10, 4)), uint8_t(c.w1Bits(0, 4)));
}

// The command stores the lower-right corner in w0 and the upper-left in w1. The arguments swap the
// words so that the upper-left corner goes first.
void fillRect(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->fillRect(int32_t(c.w1Bits(12, 12)), int32_t(c.w1Bits(0, 12)), int32_t(c.w0Bits(12, 12)),
                         int32_t(c.w0Bits(0, 12)));
}

void setFillColor(State* state, DisplayList** cursor) { state->rdp->setFillColor((*cursor)->w1); }
void setFogColor(State* state, DisplayList** cursor) { state->rdp->setFogColor((*cursor)->w1); }
void setBlendColor(State* state, DisplayList** cursor) { state->rdp->setBlendColor((*cursor)->w1); }
void setEnvColor(State* state, DisplayList** cursor) { state->rdp->setEnvColor((*cursor)->w1); }

// Besides the colour in w1, w0 carries the level-of-detail fraction in its low byte and the
// minimum level in the five bits above it.
void setPrimColor(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setPrimColor(uint8_t(c.w0Bits(0, 8)), uint8_t(c.w0Bits(8, 5)), c.w1);
}

// The first word becomes the low half of the 64-bit value and the second the high half. The top
// byte of w0 is not masked off, so code that reads the value has to ignore bits 24 to 31.
void setCombine(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setCombine(uint64_t(c.w0) | (uint64_t(c.w1) << 32));
}

// The width is stored minus one, so 319 means 320 pixels, and the largest field value, 4095, gives
// 4096 and still fits 16 bits. The address goes straight to the RDP without segment translation,
// unlike in gbi::setTextureImage.
void rdpSetTextureImage(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setTextureImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1),
                                c.w1);
}

void rdpSetDepthImage(State* state, DisplayList** cursor) { state->rdp->setDepthImage((*cursor)->w1); }

void rdpSetColorImage(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rdp->setColorImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1),
                              c.w1);
}

// The common first word of both forms: lrx, lry in w0, tile, ulx, uly in w1 (10.2).
void texRectWith(State* state, const DisplayList& c, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy, bool flip) {
    // As with fillRect, the upper-left corner comes from w1 and goes first. The texture start and
    // steps are passed in because the two list forms keep them in different words.
    state->rdp->texRect(int32_t(c.w1Bits(12, 12)), int32_t(c.w1Bits(0, 12)), int32_t(c.w0Bits(12, 12)),
                        int32_t(c.w0Bits(0, 12)), uint8_t(c.w1Bits(24, 3)), s, t, dsdx, dtdy, flip);
}

// The start (s, t) comes from w1 of the next command and the steps from w1 of the one after. A
// first w1 of 0x00400020 gives s = 64 and t = 32. The command bytes of those two are not examined
// here.
void texRectMicrocodeForm(State* state, DisplayList** cursor, bool flip) {
    // All three commands must lie in guest memory before any is read; otherwise nothing is drawn
    // and the cursor becomes null.
    if (!commandsInMemory(state, *cursor, 3)) {
        *cursor = nullptr;
        return;
    }
    const DisplayList& c = **cursor;
    const DisplayList& first = (*cursor)[1];
    const DisplayList& second = (*cursor)[2];
    texRectWith(state, c, int16_t(first.w1Bits(16, 16)), int16_t(first.w1Bits(0, 16)),
                int16_t(second.w1Bits(16, 16)), int16_t(second.w1Bits(0, 16)), flip);
    *cursor += 2;
}

// In a raw list the second command is pure data, with s and t in w0 and the steps in w1. The
// cursor stays on the first command, so the extra length is not skipped here, whereas the
// microcode form moves on by two.
void texRectRawForm(State* state, DisplayList** cursor, bool flip) {
    const DisplayList& c = **cursor;
    const DisplayList& second = (*cursor)[1];
    texRectWith(state, c, int16_t(second.w0Bits(16, 16)), int16_t(second.w0Bits(0, 16)),
                int16_t(second.w1Bits(16, 16)), int16_t(second.w1Bits(0, 16)), flip);
}

void texRectRaw(State* state, DisplayList** cursor) { texRectRawForm(state, cursor, false); }
void texRectFlipRaw(State* state, DisplayList** cursor) { texRectRawForm(state, cursor, true); }

// The perspective flag is bit 19 of the upper mode word as it stands now, so a mode command has to
// come before the triangles it affects. A triangle that fails to decode is dropped without
// drawing.
void rawTriangle(State* state, DisplayList** cursor) {
    RawTriangle triangle;
    const auto* words = reinterpret_cast<const uint32_t*>(*cursor);
    const bool perspective = (state->rdp->otherModeH >> 19) & 1u;
    if (decodeRawTriangle(words, RawTriangleWordBudget, perspective, triangle)) {
        state->rdp->drawTris(1, triangle.positions, triangle.texcoords, triangle.colors, triangle.tile,
                             triangle.levels);
    }
}

} // namespace

namespace gbi {

void texRectMicrocode(State* state, DisplayList** cursor) { texRectMicrocodeForm(state, cursor, false); }
void texRectFlipMicrocode(State* state, DisplayList** cursor) { texRectMicrocodeForm(state, cursor, true); }

} // namespace gbi

// The same opcode numbers serve both lists through the base: 0x24 lands at 0xE4 for a microcode
// and at 0x24 for a raw list. Entries not named here, such as 0x31, keep what they held, which
// leaves 0xF1 free for the S2DEX2 setup to use for its second half word.
void GBI::setupRDPCommands(bool microcode) {
    const uint32_t base = microcode ? 0xC0 : 0x00;
    auto set = [&](uint32_t opcode, GBIFunction handler) { table[base + opcode] = handler; };
    set(0x00, noOp);
    if (microcode) {
        set(0x24, texRectMicrocode);
        set(0x25, texRectFlipMicrocode);
    } else {
        // One handler covers all eight triangle kinds, because the decoder is given the words from
        // the command itself onward. Microcode tables get no entries for them at 0xC8 to 0xCF.
        for (uint32_t opcode = 0x08; opcode <= 0x0F; opcode++) {
            set(opcode, rawTriangle);
        }
        set(0x24, texRectRaw);
        set(0x25, texRectFlipRaw);
    }
    set(0x26, noOp);
    set(0x27, noOp);
    set(0x28, noOp);
    set(0x29, fullSync);
    set(0x2A, setKeyGB);
    set(0x2B, setKeyR);
    set(0x2C, setConvert);
    set(0x2D, setScissor);
    set(0x2E, setPrimDepth);
    set(0x2F, setOtherMode);
    set(0x30, loadTLUT);
    set(0x32, setTileSize);
    set(0x33, loadBlock);
    set(0x34, loadTile);
    set(0x35, setTile);
    set(0x36, fillRect);
    set(0x37, setFillColor);
    set(0x38, setFogColor);
    set(0x39, setBlendColor);
    set(0x3A, setPrimColor);
    set(0x3B, setEnvColor);
    set(0x3C, setCombine);
    set(0x3D, rdpSetTextureImage);
    set(0x3E, rdpSetDepthImage);
    set(0x3F, rdpSetColorImage);
}

} // namespace RO64
