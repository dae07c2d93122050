// Handlers that several microcode families share: calls and returns, the RDP half words,
// the image commands through the segment table, microcode loads, and the F3D and F3DEX2
// styles of the mode, matrix, move-memory and move-word commands.
#include <cstddef>

#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

// The lower bound is tested first so that the subtraction cannot go negative, and the sum is done
// in size_t so that a large count does not wrap at 32 bits. With 64 bytes of memory and eight-byte
// commands, two commands fit from offset 48 but three do not.
bool commandsInMemory(const State* state, const DisplayList* command, uint32_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(command);
    return bytes >= state->rdram && size_t(bytes - state->rdram) + size_t(count) * sizeof(DisplayList) <= state->rdramSize;
}

void jumpToList(State* state, DisplayList** cursor, uint32_t address) {
    // An address outside guest memory leaves the cursor there, and the walk stops on it.
    *cursor = reinterpret_cast<DisplayList*>(state->rdram + address) - 1;
}

namespace gbi {

void noOp(State*, DisplayList**) {}

// Bit 16 clear means a call, which pushes the position of this command for the matching endList;
// bit 16 set is a plain branch with nothing to return to. When the push fails the jump is skipped
// and the walk carries on after the call.
void callList(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    if (c.w0Bits(16, 1) == 0 && !state->pushDisplayList(*cursor)) {
        return;
    }
    jumpToList(state, cursor, state->rsp->fromSegmented(c.w1));
}

void endList(State* state, DisplayList** cursor) { *cursor = state->popDisplayList(); }

// Holds the word for a later command: loadUCode and branchZ both read it, so this one has to come
// before them in the list.
void rdpHalf1(State* state, DisplayList** cursor) { state->rdpHalf1 = (*cursor)->w1; }

void rdpHalf2(State* state, DisplayList** cursor) { state->rdpHalf2 = (*cursor)->w1; }

void setTextureImage(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setTextureImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1),
                                c.w1);
}

void setDepthImage(State* state, DisplayList** cursor) { state->rsp->setDepthImage((*cursor)->w1); }

void setColorImage(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setColorImage(uint8_t(c.w0Bits(21, 3)), uint8_t(c.w0Bits(19, 2)), uint16_t(c.w0Bits(0, 12) + 1),
                              c.w1);
}

// Needs two addresses but has room for one, so the second comes from the last rdpHalf1.
void loadUCode(State* state, DisplayList** cursor) {
    state->ext.interpreter->loadUCodeGBI((*cursor)->w1, state->rdpHalf1, false);
}

// The vertex index is stored doubled, so taking the field from bit 1 halves it: 0x000A names
// vertex 5. Bits 16 to 23 tell which part of the vertex to change.
void modifyVertex(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->modifyVertex(uint16_t(c.w0Bits(1, 15)), int16_t(c.w0Bits(16, 8)), c.w1);
}

// The branch target is the stored half word and w1 is the depth to compare with. The cursor is
// handed over so that the RSP can move it when the branch is taken.
void branchZ(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->branchZ(state->rdpHalf1, uint16_t(c.w0Bits(1, 11)), c.w1, cursor);
}

void setGeometryMode(State* state, DisplayList** cursor) { state->rsp->setGeometryMode((*cursor)->w1); }

void clearGeometryMode(State* state, DisplayList** cursor) { state->rsp->clearGeometryMode((*cursor)->w1); }

// F3D stores length and shift as they are, while the F3DEX2 commands further down need theirs
// worked out.
void f3dSetOtherModeH(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setOtherModeH(c.w0Bits(0, 8), c.w0Bits(8, 8), c.w1);
}

void f3dSetOtherModeL(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setOtherModeL(c.w0Bits(0, 8), c.w0Bits(8, 8), c.w1);
}

void f3dTexture(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setTexture(uint8_t(c.w0Bits(8, 3)), uint8_t(c.w0Bits(11, 3)), uint8_t(c.w0Bits(0, 8)),
                           uint16_t(c.w1Bits(16, 16)), uint16_t(c.w1Bits(0, 16)));
}

void f3dMatrix(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->matrix(c.w1, uint8_t(c.w0Bits(16, 8)));
}

void f3dPopMatrix(State* state, DisplayList** cursor) {
    // A projection pop (w1 not 0) has no effect.
    if ((*cursor)->w1 == 0) {
        state->rsp->popMatrix(1);
    }
}

// The index in bits 16 to 23 picks the destination. The two look-at vectors are numbered in
// reverse, 130 for the second and 132 for the first.
void f3dMoveMem(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state->rsp;
    const uint32_t index = c.w0Bits(16, 8);
    switch (index) {
    case 128: rsp.setViewport(c.w1); break;
    case 130: rsp.setLookAt(1, c.w1); break;
    case 132: rsp.setLookAt(0, c.w1); break;
    case 158:
        rsp.forceMatrix(c.w1);
        // The matrix command takes the three commands after it.
        if (commandsInMemory(state, *cursor, 4)) {
            *cursor += 3;
        } else {
            *cursor = nullptr;
        }
        break;
    default:
        // Even indices from 134 to 148 are lights 0 to 7, so 138 sets light 2; odd ones and others
        // are ignored.
        if (index >= 134 && index <= 148 && index % 2 == 0) {
            rsp.setLight(uint8_t((index - 134) / 2), c.w1);
        }
        break;
    }
}

// The index is in the low byte and the offset in the 16 bits above it, the other way round from
// f3dex2MoveWord.
void f3dMoveWord(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state->rsp;
    const uint32_t offset = c.w0Bits(8, 16);
    switch (c.w0Bits(0, 8)) {
    // The word holds 32 bytes for each light plus one more, with the top bit set: 0x80000040 >> 5
    // is 0x04000002, and less one and masked to a byte that is 1 light.
    case 2: rsp.setLightCount(uint8_t(((c.w1 >> 5) - 1) & 0xFFu)); break;
    // Offsets 4, 12, 20 and 28 become components 0 to 3.
    case 4: rsp.setClipRatioComponent(uint8_t((offset - 4) >> 3), int16_t(c.w1 & 0xFFFFu)); break;
    // Bits 10 to 13 are the offset divided by four, so offset 0x18 sets segment 6.
    case 6: rsp.setSegment(c.w0Bits(10, 4), c.w1); break;
    case 8: rsp.setFog(int16_t(c.w1Bits(16, 16)), int16_t(c.w1Bits(0, 16))); break;
    // Lights are 32 bytes apart, so offsets 0x20 and 0x24 both address light 1.
    case 10: rsp.setLightColor(uint8_t(offset >> 5), c.w1); break;
    // Vertices are 40 bytes apart: offset 136 is byte 16 of vertex 3.
    case 12: rsp.modifyVertex(uint16_t(offset / 40), int16_t(offset % 40), c.w1); break;
    default: break;
    }
}

// Puts back the look-at vectors and a fog multiplier of 256 with no offset, which hold until move
// commands replace them.
void f3dReset(State* state) {
    state->rsp->setLookAtDefaults({0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    state->rsp->setFog(256, 0);
}

// The command stores the length minus one, and 32 - length - shift in place of the shift. Fields
// of 1 and 10 give a length of 2 and a shift of 32 - 2 - 10 = 20. A negative result is held at 0,
// since the cast to unsigned would turn it into a huge shift.
void f3dex2SetOtherModeH(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const int32_t length = int32_t(c.w0Bits(0, 8)) + 1;
    const int32_t shift = 32 - length - int32_t(c.w0Bits(8, 8));
    state->rsp->setOtherModeH(uint32_t(length), uint32_t(shift > 0 ? shift : 0), c.w1);
}

void f3dex2SetOtherModeL(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const int32_t length = int32_t(c.w0Bits(0, 8)) + 1;
    const int32_t shift = 32 - length - int32_t(c.w0Bits(8, 8));
    state->rsp->setOtherModeL(uint32_t(length), uint32_t(shift > 0 ? shift : 0), c.w1);
}

void f3dex2RDPSetOtherMode(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setOtherMode(c.w0Bits(0, 24), c.w1);
}

void f3dex2MoveMem(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state->rsp;
    switch (c.w0Bits(0, 8)) {
    case 8: rsp.setViewport(c.w1); break;
    case 10: {
        // The field counts units of eight bytes and the slots are 24 bytes long. Slots 0 and 1 are
        // the look-at vectors and lights follow, so a field of 6 is byte 48, slot 2 and light 0.
        const uint32_t n = ((c.w0Bits(8, 8) * 8) & 0xFFu) / 24;
        if (n < 2) {
            rsp.setLookAt(uint8_t(n), c.w1);
        } else {
            rsp.setLight(uint8_t(n - 2), c.w1);
        }
        break;
    }
    // Unlike index 158 in f3dMoveMem, this takes no further commands from the list.
    case 14: rsp.forceMatrix(c.w1); break;
    default: break;
    }
}

void f3dex2MoveWord(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state->rsp;
    const uint32_t offset = c.w0Bits(0, 16);
    switch (c.w0Bits(16, 8)) {
    case 0: rsp.modifyMatrix(uint16_t(offset), c.w1); break;
    // The word is the light count times 24, so 48 means two lights, with no extra one to subtract
    // as in F3D.
    case 2: rsp.setLightCount(uint8_t(c.w1 / 24)); break;
    case 4: rsp.setClipRatioComponent(uint8_t((offset - 4) >> 3), int16_t(c.w1 & 0xFFFFu)); break;
    case 6: rsp.setSegment(c.w0Bits(2, 4), c.w1); break;
    case 8: rsp.setFog(int16_t(c.w1Bits(16, 16)), int16_t(c.w1Bits(0, 16))); break;
    // Lights are 24 bytes apart here, so offset 28 still falls in light 1.
    case 10: rsp.setLightColor(uint8_t(offset / 24), c.w1); break;
    // The flag is inverted: a zero word marks the combined matrix as changed, and a nonzero one
    // clears that.
    case 12: rsp.setModelViewProjectionChanged(c.w1 == 0); break;
    default: break;
    }
}

} // namespace gbi

} // namespace RO64
