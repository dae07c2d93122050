// The extended command set: the G_SPNOOP that carries the magic value (switching extended
// commands on and off, calls and branches), and the 53 extended commands that reach renderer
// features the console has no command for.
#include <array>
#include <cstring>

#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/extended_alignment.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

// Compared with the low 24 bits of w0, so it has to fit in 24 bits; the top byte of w0 is the
// command byte.
constexpr uint32_t ExtendedMagic = 0x525464;
// Serves both as the size of the table and as the bound in runExtendedCommand. If it grows,
// setupExtendedCommands needs a handler for each new index: a list that is too short still
// compiles and leaves null entries that the bound lets through.
constexpr uint32_t ExtendedCommandCount = 53;

// Holds null pointers until setupExtendedCommands has run. runExtendedCommand calls an entry
// without testing it, so the setup has to come first.
std::array<GBIFunction, ExtendedCommandCount> extendedCommands{};

// Moves the cursor over the `count` words after the command and returns the first of them,
// or ends the walk (null) when they lie outside guest memory.
const DisplayList* takeWords(State* state, DisplayList** cursor, uint32_t count) {
    // The range starts at the command itself, so it is counted too: a command with two operand
    // words asks for three.
    if (!commandsInMemory(state, *cursor, count + 1)) {
        *cursor = nullptr;
        // A caller has to return at once on null, as the cursor is null as well by then.
        return nullptr;
    }
    // Taken before the cursor moves. The cursor must end on the last word consumed, not one past
    // it: for a command at position 10 with two operands this returns position 11 and leaves the
    // cursor at 12.
    const DisplayList* first = *cursor + 1;
    *cursor += count;
    return first;
}

// Keeps the low 16 bits and extends their sign on the way back to 32 bits: 0xFFFF becomes -1 and
// 0x8000 becomes -32768, while 0x7FFF stays 32767.
int32_t signed16(uint32_t value) { return int16_t(uint16_t(value)); }

// The callers pass 12-bit fields, so narrowing to 16 bits loses nothing. Offsets and bounds keep
// the defaults of ExtendedAlignment unless the caller fills them in afterwards.
ExtendedAlignment withOrigins(uint32_t left, uint32_t right) {
    ExtendedAlignment alignment;
    alignment.leftOrigin = uint16_t(left);
    alignment.rightOrigin = uint16_t(right);
    return alignment;
}

// Each word holds one corner, with x in the high half and y in the low half, both signed. A w0 of
// 0xFFFC0008 gives offsetUlx -4 and offsetUly 8.
void setOffsets(ExtendedAlignment& alignment, const DisplayList& words) {
    alignment.offsetUlx = signed16(words.w0Bits(16, 16));
    alignment.offsetUly = signed16(words.w0Bits(0, 16));
    alignment.offsetLrx = signed16(words.w1Bits(16, 16));
    alignment.offsetLry = signed16(words.w1Bits(0, 16));
}

// Fills indices 0 and 1, which keeps them callable, because the dispatcher does not test for null.
void noOp(State*, DisplayList**) {}

void texRectAligned(State* state, DisplayList** cursor) {
    // Saved before takeWords moves the cursor; afterwards (*cursor)->w1 would be the second half
    // of the texture coordinates.
    const uint32_t w1 = (*cursor)->w1;
    // Two operand words follow: the first has the corners of the rectangle, the second four signed
    // 16-bit texture values.
    const DisplayList* words = takeWords(state, cursor, 2);
    if (words == nullptr) return;
    const DisplayList& rect = words[0];
    const DisplayList& coords = words[1];
    const DisplayList c{0, w1};
    state->rdp->texRectExtended(signed16(rect.w0Bits(16, 16)), signed16(rect.w0Bits(0, 16)),
                                signed16(rect.w1Bits(16, 16)), signed16(rect.w1Bits(0, 16)), uint8_t(c.w1Bits(0, 3)),
                                int16_t(coords.w0Bits(16, 16)), int16_t(coords.w0Bits(0, 16)),
                                int16_t(coords.w1Bits(16, 16)), int16_t(coords.w1Bits(0, 16)), c.w1Bits(7, 1) != 0,
                                withOrigins(c.w1Bits(3, 12), c.w1Bits(15, 12)));
}

void fillRectAligned(State* state, DisplayList** cursor) {
    // The origins lie in the command and the corners in its operand, so the command is read before
    // the cursor moves on to the operand.
    const DisplayList c = **cursor;
    const DisplayList* rect = takeWords(state, cursor, 1);
    if (rect == nullptr) return;
    state->rdp->fillRectExtended(signed16(rect->w0Bits(16, 16)), signed16(rect->w0Bits(0, 16)),
                                 signed16(rect->w1Bits(16, 16)), signed16(rect->w1Bits(0, 16)),
                                 withOrigins(c.w1Bits(0, 12), c.w1Bits(12, 12)));
}

// Only w1 of the operand is used. The command has no fields for the last two arguments of the RSP
// call, so they are fixed at zero; viewportAlign is the command that carries such values.
void viewportAligned(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    const DisplayList* next = takeWords(state, cursor, 1);
    if (next == nullptr) return;
    state->rsp->setViewportAligned(next->w1, uint16_t(c.w1Bits(0, 12)), 0, 0);
}

void scissorAligned(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    const DisplayList* rect = takeWords(state, cursor, 1);
    if (rect == nullptr) return;
    // A two-bit field comes first in w1, which puts the origins at bits 2 and 14 instead of the 0
    // and 12 that fillRectAligned reads.
    state->rdp->setScissorExtended(uint8_t(c.w1Bits(0, 2)), signed16(rect->w0Bits(16, 16)),
                                   signed16(rect->w0Bits(0, 16)), signed16(rect->w1Bits(16, 16)),
                                   signed16(rect->w1Bits(0, 16)), withOrigins(c.w1Bits(2, 12), c.w1Bits(14, 12)));
}

// Hands over the origins and four signed offsets. There is no operand word for bounds here, so
// those stay at their defaults, unlike in scissorAlignment.
void rectAlignment(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    const DisplayList* offsets = takeWords(state, cursor, 1);
    if (offsets == nullptr) return;
    ExtendedAlignment alignment = withOrigins(c.w1Bits(0, 12), c.w1Bits(12, 12));
    setOffsets(alignment, *offsets);
    state->rdp->setRectAlignment(alignment);
}

// Origin in the command, two signed values in the halves of the operand's w0; the operand's w1 is
// ignored.
void viewportAlign(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    const DisplayList* next = takeWords(state, cursor, 1);
    if (next == nullptr) return;
    state->rsp->setViewportAlign(uint16_t(c.w1Bits(0, 12)), int16_t(next->w0Bits(16, 16)),
                                 int16_t(next->w0Bits(0, 16)));
}

void scissorAlignment(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    // The first operand word has the signed offsets and the second the bounds. takeWords checks
    // both together, so a list that ends between them changes no alignment.
    const DisplayList* words = takeWords(state, cursor, 2);
    if (words == nullptr) return;
    ExtendedAlignment alignment = withOrigins(c.w1Bits(0, 12), c.w1Bits(12, 12));
    setOffsets(alignment, words[0]);
    // The bounds are unsigned: 0xFFFF is 65535.
    alignment.boundLeft = int32_t(words[1].w0Bits(16, 16));
    alignment.boundTop = int32_t(words[1].w0Bits(0, 16));
    alignment.boundRight = int32_t(words[1].w1Bits(16, 16));
    alignment.boundBottom = int32_t(words[1].w1Bits(0, 16));
    state->rdp->setScissorAlignment(alignment);
}

// Commands without operand words, like this one, leave the cursor where it is, since it already
// stands on the last word they consumed.
void refreshRate(State* state, DisplayList** cursor) { state->setExtendedRefreshRate((*cursor)->w1Bits(0, 16)); }
void vertexTest(State* state, DisplayList** cursor) { state->rsp->vertexTest(uint8_t((*cursor)->w1Bits(0, 8))); }
void vertexTestRepeat(State* state, DisplayList**) { state->rsp->vertexTestRepeat(); }

// Unpacks the second word of a transform group command. The assignments do not follow the bit
// order: texcoords sits at bits 22 to 23, above tiles, ordering, editable and aspect. Bits 0 and 1
// are not part of the group; setTransformGroup passes them on separately. A w0 of 0x28 has bits 3
// and 5 set and gives position 1 and rotation 1, with all other fields 0.
TransformGroup transformGroup(uint32_t id, const DisplayList& bits) {
    TransformGroup group;
    group.id = id;
    group.decompose = uint8_t(bits.w0Bits(2, 1));
    group.position = uint8_t(bits.w0Bits(3, 2));
    group.rotation = uint8_t(bits.w0Bits(5, 2));
    group.scale = uint8_t(bits.w0Bits(7, 2));
    group.skew = uint8_t(bits.w0Bits(9, 2));
    group.perspective = uint8_t(bits.w0Bits(11, 2));
    group.vertices = uint8_t(bits.w0Bits(13, 2));
    group.texcoords = uint8_t(bits.w0Bits(22, 2));
    group.tiles = uint8_t(bits.w0Bits(15, 2));
    group.lookAt = uint8_t(bits.w0Bits(24, 2));
    group.ordering = uint8_t(bits.w0Bits(17, 2));
    group.aspect = uint8_t(bits.w0Bits(20, 2));
    group.editable = uint8_t(bits.w0Bits(19, 1));
    return group;
}

// Common body of the set and edit commands, which differ only in the last argument. The group id
// is the whole w1 of the command and is read before takeWords moves the cursor.
void setTransformGroup(State* state, DisplayList** cursor, bool edit) {
    const uint32_t w1 = (*cursor)->w1;
    const DisplayList* bits = takeWords(state, cursor, 1);
    if (bits == nullptr) return;
    state->rsp->setTransformGroup(transformGroup(w1, *bits), bits->w0Bits(0, 1) != 0, bits->w0Bits(1, 1) != 0, edit);
}

void transformGroupSet(State* state, DisplayList** cursor) { setTransformGroup(state, cursor, false); }
void transformGroupEdit(State* state, DisplayList** cursor) { setTransformGroup(state, cursor, true); }

void popMatrixExtended(State* state, DisplayList** cursor) {
    // The projection flag is w1 bit 8: bit 8 of w0 lies inside the command index.
    const DisplayList& c = **cursor;
    // A w1 of 0x102 passes a count of 2 with the projection flag set.
    state->rsp->popMatrixExtended(uint8_t(c.w1Bits(0, 8)), c.w1Bits(8, 1) != 0);
}

void flagBit0(State* state, DisplayList** cursor) { state->rdp->setExtendedFlagBit0((*cursor)->w1Bits(0, 1)); }
void flagBits1To2(State* state, DisplayList** cursor) { state->rdp->setExtendedFlagBits1To2((*cursor)->w1Bits(0, 2)); }
void flagBit3(State* state, DisplayList** cursor) { state->rdp->setExtendedFlagBit3((*cursor)->w1Bits(0, 1)); }
void forceBranch(State* state, DisplayList** cursor) { state->rsp->setForceBranch((*cursor)->w1Bits(0, 1) == 1); }
// Takes all 32 bits of w1, where the flag handlers above mask theirs to one or two bits.
void renderToRAM(State* state, DisplayList** cursor) { state->setExtendedRenderToRAM((*cursor)->w1); }

void vertexExtended(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    const DisplayList* next = takeWords(state, cursor, 1);
    if (next == nullptr) return;
    // The two byte fields swap places on the way: bits 8 to 15 are passed before bits 0 to 7, so a
    // w1 of 0x2004 passes 32 and then 4.
    state->rsp->setVertexExtended(next->w1, c.w1Bits(8, 8), c.w1Bits(0, 8));
}

// The push and pop handlers read no field of the command. Nothing here counts pushes against pops,
// so the depth is entirely a matter for the RSP and RDP methods.
void pushViewport(State* state, DisplayList**) { state->rsp->pushViewport(); }
void popViewport(State* state, DisplayList**) { state->rsp->popViewport(); }
void pushScissor(State* state, DisplayList**) { state->rdp->pushScissor(); }
void popScissor(State* state, DisplayList**) { state->rdp->popScissor(); }
void pushOtherMode(State* state, DisplayList**) { state->rsp->pushOtherMode(); }
void popOtherMode(State* state, DisplayList**) { state->rsp->popOtherMode(); }
void pushCombine(State* state, DisplayList**) { state->rdp->pushCombine(); }
void popCombine(State* state, DisplayList**) { state->rdp->popCombine(); }
void pushProjection(State* state, DisplayList**) { state->rsp->pushProjectionMatrix(); }
void popProjection(State* state, DisplayList**) { state->rsp->popProjectionMatrix(); }
void pushEnvColor(State* state, DisplayList**) { state->rdp->pushEnvColor(); }
void popEnvColor(State* state, DisplayList**) { state->rdp->popEnvColor(); }
void pushBlendColor(State* state, DisplayList**) { state->rdp->pushBlendColor(); }
void popBlendColor(State* state, DisplayList**) { state->rdp->popBlendColor(); }
void pushFogColor(State* state, DisplayList**) { state->rdp->pushFogColor(); }
void popFogColor(State* state, DisplayList**) { state->rdp->popFogColor(); }
void pushFillColor(State* state, DisplayList**) { state->rdp->pushFillColor(); }
void popFillColor(State* state, DisplayList**) { state->rdp->popFillColor(); }
void pushPrimColor(State* state, DisplayList**) { state->rdp->pushPrimColor(); }
void popPrimColor(State* state, DisplayList**) { state->rdp->popPrimColor(); }
void pushGeometryMode(State* state, DisplayList**) { state->rsp->pushGeometryMode(); }
void popGeometryMode(State* state, DisplayList**) { state->rsp->popGeometryMode(); }

void resolutionScale(State* state, DisplayList** cursor) { state->setExtendedResolutionScale((*cursor)->w1); }
void extendedRDRAM(State* state, DisplayList** cursor) { state->setExtendedRDRAM((*cursor)->w1); }
void projectionMatrix(State* state, DisplayList** cursor) { state->rsp->setExtendedProjectionMatrix((*cursor)->w1); }
void viewMatrix(State* state, DisplayList** cursor) { state->rsp->setExtendedViewMatrix((*cursor)->w1); }
// The bit is inverted: a w1 of 0 passes true and a w1 of 1 passes false.
void setNoN(State* state, DisplayList** cursor) { state->rsp->setNoN((*cursor)->w1Bits(0, 1) == 0); }

void matrixFloat(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    const DisplayList* next = takeWords(state, cursor, 1);
    if (next == nullptr) return;
    RSP& rsp = *state->rsp;
    // The exclusive or flips the push bit and leaves the other parameter bits alone, as
    // f3dex2Matrix does. With a mtxPush of 1, a parameter byte of 0 becomes 1 and a byte of 3
    // becomes 2.
    rsp.matrixFloat(next->w1, uint8_t(c.w1Bits(0, 8) ^ rsp.constants.mtxPush));
}

void vertexAttributeSource(State* state, DisplayList** cursor) {
    const DisplayList c = **cursor;
    const DisplayList* next = takeWords(state, cursor, 1);
    if (next == nullptr) return;
    // The operand has already been consumed at this point, so a command dropped for its slot does
    // not leave its operand to be run as a command. A w1 of 3 means flag set and slot 1; a w1 of 4
    // means slot 2, which is dropped.
    const uint32_t slot = c.w1Bits(1, 4);
    // The RSP keeps two sources; a higher slot names none.
    if (slot > 1) return;
    state->rsp->setVertexAttributeSource(c.w1Bits(0, 1) != 0, uint8_t(slot), next->w0, next->w1);
}

void interpolationValues(State* state, DisplayList** cursor) { state->setExtendedInterpolationValues((*cursor)->w1); }
// Two bits, so the mode passed on lies between 0 and 3.
void rectScaleMode(State* state, DisplayList** cursor) { state->rdp->setRectScaleMode(uint8_t((*cursor)->w1Bits(0, 2))); }
void scissorScaleMode(State* state, DisplayList** cursor) {
    state->rdp->setScissorScaleMode(uint8_t((*cursor)->w1Bits(0, 2)));
}

} // namespace

// The position in the list is the command number that guest lists use, so an entry inserted in the
// middle would renumber all that follow. The whole table is assigned at once, and a repeated call
// gives the same result.
void setupExtendedCommands() {
    extendedCommands = {
        noOp,                  // 0
        noOp,                  // 1
        texRectAligned,        // 2
        fillRectAligned,       // 3
        viewportAligned,       // 4
        scissorAligned,        // 5
        rectAlignment,         // 6
        viewportAlign,         // 7
        scissorAlignment,      // 8
        refreshRate,           // 9
        vertexTest,            // 10
        vertexTestRepeat,      // 11
        transformGroupSet,     // 12
        popMatrixExtended,     // 13
        flagBit0,              // 14
        flagBits1To2,          // 15
        flagBit3,              // 16
        forceBranch,           // 17
        renderToRAM,           // 18
        transformGroupEdit,    // 19
        vertexExtended,        // 20
        pushViewport,          // 21
        popViewport,           // 22
        pushScissor,           // 23
        popScissor,            // 24
        pushOtherMode,         // 25
        popOtherMode,          // 26
        pushCombine,           // 27
        popCombine,            // 28
        pushProjection,        // 29
        popProjection,         // 30
        pushEnvColor,          // 31
        popEnvColor,           // 32
        pushBlendColor,        // 33
        popBlendColor,         // 34
        pushFogColor,          // 35
        popFogColor,           // 36
        pushFillColor,         // 37
        popFillColor,          // 38
        pushPrimColor,         // 39
        popPrimColor,          // 40
        pushGeometryMode,      // 41
        popGeometryMode,       // 42
        resolutionScale,       // 43
        extendedRDRAM,         // 44
        projectionMatrix,      // 45
        viewMatrix,            // 46
        setNoN,                // 47
        matrixFloat,           // 48
        vertexAttributeSource, // 49
        interpolationValues,   // 50
        rectScaleMode,         // 51
        scissorScaleMode,      // 52
    };
}

// The index is the 24 bits below the command byte. An index of 53 or more does nothing and leaves
// the cursor in place.
void runExtendedCommand(State* state, DisplayList** cursor) {
    const uint32_t index = (*cursor)->w0Bits(0, 24);
    if (index < ExtendedCommandCount) {
        extendedCommands[index](state, cursor);
    }
}

// Without the magic value this is a plain no-op. With it, the top four bits of w1 choose the
// operation and the other 28 are its argument: a w1 of 0x10000064 chooses operation 1 and passes
// 0x64 to setExtendedOpcode.
void spNoopOrExtendedGBI(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    if (c.w0Bits(0, 24) != ExtendedMagic) {
        return;
    }
    // Extracted before the switch, because the call and branch cases replace the cursor.
    const uint32_t argument = c.w1Bits(0, 28);
    switch (c.w1Bits(28, 4)) {
    case 0:
        // Tells the list that the extended commands exist.
        if (uint8_t* word = state->fromRDRAM(state->rsp->fromSegmented(argument), 4)) {
            // Guest memory keeps words in host order, so the host value goes in without a byte
            // swap. A null from fromRDRAM skips the write.
            const uint32_t one = 1;
            std::memcpy(word, &one, 4);
        }
        break;
    // A command byte has eight bits, so the rest of the argument is dropped.
    case 1: state->setExtendedOpcode(uint8_t(argument & 0xFFu)); break;
    case 2: state->clearExtendedOpcode(); break;
    case 3:
        // The current position is pushed before the jump overwrites it. If the push fails, the
        // jump is skipped too, since the called list would have no return entry of its own, and
        // the walk goes on after this command.
        if (!state->pushDisplayList(*cursor)) {
            break;
        }
        jumpToList(state, cursor, state->rsp->fromSegmented(argument));
        break;
    // A branch differs from the call above in pushing nothing, so the list does not come back
    // here.
    case 4: jumpToList(state, cursor, state->rsp->fromSegmented(argument)); break;
    default: break;
    }
}

} // namespace RO64
