// The tables of the S2DEX and S2DEX2 families and their object commands: the texture loads
// of the object data, the object render mode, the texture rectangle that needs its half
// words, and the resets.
#include <algorithm>
#include <cstring>

#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/gbi/guest_fields.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

using namespace gbi;

// The object texture loader over the first 24 bytes of the object data.
void loadObjectTexture(State* state, const uint8_t* record) {
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    const uint32_t type = guestWord(record, 0);
    const uint32_t image = guestWord(record, 4);
    const uint16_t tmem = guestHalf(record, 8);
    const uint16_t size = guestHalf(record, 10);
    const uint16_t lineOrHeight = guestHalf(record, 12);
    const uint16_t statusId = guestHalf(record, 14);
    const uint32_t flag = guestWord(record, 16);
    const uint32_t mask = guestWord(record, 20);
    // The id is a byte offset into a row of 32-bit status words, so 0, 4, 8 and 12 select entries
    // 0 to 3.
    const uint32_t k = (statusId & 0xFFu) / 4;
    // A status word beyond the four names none: the load is ignored.
    if (k >= rsp.objectLoadStatus.size()) {
        return;
    }
    uint32_t& status = rsp.objectLoadStatus[k];
    // A match means this texture counts as loaded already. With mask 0xFF and flag 0x12, a status
    // of 0x3412 skips the load, while 0x3400 loads and becomes 0x3412.
    if ((status & mask) == flag) {
        return;
    }
    status = (status & ~mask) | (flag & mask);
    rdp.setTextureImage(0, 2, uint16_t(size + 1), rsp.fromSegmentedUnaligned(image));
    // Packs a tile word: the second-lowest byte of type supplies format and size, and tmem the low
    // bits. The byte above is sign-extended into a mask, so 0xFF keeps the line length and 0
    // clears it. With 0xFF and a size of 15, 16 << 7 is 0x800, and bits 9 up give a line of 4.
    const uint32_t d = ((uint32_t(int32_t(int8_t(uint8_t(type >> 16)))) << 7) & (uint32_t(size + 1) << 7)) |
                       (((type >> 8) & 0xFFu) << 16) | tmem;
    // Tile 7 must be set up before the switch, since the loads there go through it.
    rdp.setTile(7, uint8_t(d >> 21), uint8_t((d >> 19) & 3u), uint16_t((d >> 9) & 0x1FFu), uint16_t(d & 0x1FFu), 0, 0,
                0, 0, 0, 0, 0);
    // Puts size times four above the low 12 bits: size 15 with 0x7C gives 0x3C07C, split into lrs
    // = 60 and low = 0x7C.
    const uint32_t e = lineOrHeight | (uint32_t(size) << 14);
    const uint16_t lrs = uint16_t((e >> 12) & 0xFFFu);
    const uint16_t low = uint16_t(e & 0xFFFu);
    // The low six bits of type are the RDP's own load opcodes. Another value loads nothing, though
    // the status, image and tile have been set by then.
    switch (type & 0x3Fu) {
    case 0x33: rdp.loadBlock(7, 0, 0, lrs, low); break;
    case 0x34: rdp.loadTile(7, 0, 0, lrs, low); break;
    case 0x30: rdp.loadTLUT(7, 0, 0, lrs, 0); break;
    default: break;
    }
}

// Without the expected half-word command next, the rectangle is ignored and the cursor stays, so
// the following command runs as itself. texRectMicrocode checks for the third command.
void s2dexTexRect(State* state, DisplayList** cursor, uint8_t halfCommand) {
    if (!commandsInMemory(state, *cursor, 2) || (*cursor)[1].command() != halfCommand) {
        return;
    }
    texRectMicrocode(state, cursor);
}

void s2dexTexRectF3D(State* state, DisplayList** cursor) { s2dexTexRect(state, cursor, 0xB4); }
void s2dexTexRectF3DEX2(State* state, DisplayList** cursor) { s2dexTexRect(state, cursor, 0xE1); }

// Index 8, which f3dMoveWord treats as fog, is dropped; the rest pass through. The F3DEX2 variant
// below finds the index in bits 16 to 23 instead.
void s2dexMoveWord(State* state, DisplayList** cursor) {
    if ((*cursor)->w0Bits(0, 8) != 8) {
        f3dMoveWord(state, cursor);
    }
}

void s2dex2MoveWord(State* state, DisplayList** cursor) {
    if ((*cursor)->w0Bits(16, 8) != 8) {
        f3dex2MoveWord(state, cursor);
    }
}

void s2dexReset(State* state) { state->rsp->objRenderMode = 0; }

// Clearing the status words makes loads with a nonzero flag run again. s2dexReset leaves them, so
// there they survive a task start.
void s2dex2Reset(State* state) {
    RSP& rsp = *state->rsp;
    rsp.objRenderMode = 0;
    rsp.objectData.fill(0);
    rsp.objectLoadStatus.fill(0);
}

} // namespace

namespace gbi {

void objectLoadTexture(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state->rsp;
    // The low byte holds the length minus one: 0x17 copies 24 bytes. 0xFF wraps to 0, which skips
    // the copy and loads from the object data already held; a short copy likewise leaves the old
    // tail in use.
    const uint32_t length = (c.w0 + 1) & 0xFFu;
    if (length > 0) {
        const uint8_t* source = state->fromRDRAM(rsp.fromSegmented(c.w1) & 0xFFFFF8u, length);
        if (source == nullptr) {
            return;
        }
        std::memcpy(rsp.objectData.data(), source, length);
    }
    loadObjectTexture(state, rsp.objectData.data());
}

void objectRenderMode(State* state, DisplayList** cursor) { state->rsp->setObjRenderMode((*cursor)->w1); }

} // namespace gbi

void GBI::setupS2DEX() {
    setF3DConstants(*this);
    taskStartReset = s2dexReset;
    ucodeLoadReset = nullptr;
    table[0x00] = spNoopOrExtendedGBI;
    table[0x01] = background1Cycle;
    table[0x02] = backgroundCopy;
    for (uint32_t byte = 0xC1; byte <= 0xC4; byte++) {
        table[byte] = objectLoadTexture;
    }
    table[0xB1] = objectRenderMode;
    table[0x06] = callList;
    table[0xB8] = endList;
    table[0xBC] = s2dexMoveWord;
    table[0xBA] = f3dSetOtherModeH;
    table[0xB9] = f3dSetOtherModeL;
    // Replaces the plain texture rectangle from setupRDPCommands. The half command it expects,
    // 0xB4, has to stay in step with the rdpHalf1 entry below.
    table[0xE4] = s2dexTexRectF3D;
    table[0xB4] = rdpHalf1;
    table[0xB3] = rdpHalf2;
    table[0xAF] = loadUCode;
    table[0xFD] = gbi::setTextureImage;
    table[0xFE] = gbi::setDepthImage;
    table[0xFF] = gbi::setColorImage;
}

void GBI::setupS2DEX2() {
    setF3DEX2Constants(*this);
    taskStartReset = s2dex2Reset;
    // The same reset serves a task start and a microcode load, whereas S2DEX has none for the
    // load.
    ucodeLoadReset = s2dex2Reset;
    table[0xE0] = spNoopOrExtendedGBI;
    table[0x09] = background1Cycle;
    table[0x0A] = backgroundCopy;
    for (uint32_t byte = 0x05; byte <= 0x08; byte++) {
        table[byte] = objectLoadTexture;
    }
    table[0x0B] = objectRenderMode;
    table[0xDE] = callList;
    table[0xDF] = endList;
    table[0xDB] = s2dex2MoveWord;
    table[0xE3] = f3dex2SetOtherModeH;
    table[0xE2] = f3dex2SetOtherModeL;
    table[0xE4] = s2dexTexRectF3DEX2;
    table[0xE1] = rdpHalf1;
    table[0xF1] = rdpHalf2;
    table[0xDD] = loadUCode;
    // Takes over the RDP entry at 0xC0 + 0x2F, so that the mode goes through the RSP.
    table[0xEF] = f3dex2RDPSetOtherMode;
    table[0xFD] = gbi::setTextureImage;
    table[0xFE] = gbi::setDepthImage;
    table[0xFF] = gbi::setColorImage;
}

} // namespace RO64
