// The tables of the F3DEX2 family: F3DEX2, F3DZEX2 and L3DEX2.
#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace gbi {

// The projection and push bits trade values with F3D: projection is 4 and push is 1 here, against
// 1 and 4 there. Code shared by the families has to look them up.
void setF3DEX2Constants(GBI& gbi) {
    gbi.constants = {
        {GBIConstant::G_MTX_MODELVIEW, 0},     {GBIConstant::G_MTX_PROJECTION, 4}, {GBIConstant::G_MTX_MUL, 0},
        {GBIConstant::G_MTX_LOAD, 2},          {GBIConstant::G_MTX_NOPUSH, 0},     {GBIConstant::G_MTX_PUSH, 1},
        {GBIConstant::G_TEXTURE_ENABLE, 0},    {GBIConstant::G_SHADING_SMOOTH, 0x200000},
        {GBIConstant::G_CULL_FRONT, 0x200},    {GBIConstant::G_CULL_BACK, 0x400},
        {GBIConstant::G_CULL_BOTH, 0x600},
    };
}

} // namespace gbi

namespace {

using namespace gbi;

void f3dex2Reset(State* state) { state->rsp->setClipRatio(2); }

void f3dex2Vertex(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    // The command stores the slot after the last one, so the first slot is that end minus the
    // count: a w0 of 0x0100400C has count 4 and end 6 and loads from slot 2.
    const uint32_t n = c.w0Bits(12, 8);
    // A first slot below 0 wraps far past the slots and loads nothing.
    state->rsp->setVertex(c.w1, n, c.w0Bits(1, 7) - n);
}

// The three slots are in w0, where the F3DEX triangle has them in w1.
void f3dex2Triangle(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->drawIndexedTri(c.w0Bits(17, 7), c.w0Bits(9, 7), c.w0Bits(1, 7));
}

void special1(State* state, DisplayList** cursor) {
    const GBI* gbi = state->ext.interpreter->currentGBI;
    // Acts only for a microcode with the H flag and a low byte of 1. The null test comes first
    // because the flags are read through the pointer.
    if (gbi != nullptr && gbi->flags.H && (*cursor)->w0Bits(0, 8) == 1) {
        state->rsp->computeModelViewProjection();
    }
}

void f3dex2Texture(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setTexture(uint8_t(c.w0Bits(8, 3)), uint8_t(c.w0Bits(11, 3)), uint8_t(c.w0Bits(1, 7)),
                           uint16_t(c.w1Bits(16, 16)), uint16_t(c.w1Bits(0, 16)));
}

// The amount is given in bytes and a matrix takes 64, so the shift turns it into a count: 0x80
// pops 2.
void f3dex2PopMatrix(State* state, DisplayList** cursor) { state->rsp->popMatrix((*cursor)->w1 >> 6); }

void f3dex2GeometryMode(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->modifyGeometryMode(c.w0Bits(0, 24), c.w1);
}

void f3dex2Matrix(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    RSP& rsp = *state->rsp;
    // Flips the push bit before the call and leaves the rest: with a push bit of 1, parameter byte
    // 0 becomes 1.
    rsp.matrix(c.w1, uint8_t(c.w0Bits(0, 8) ^ rsp.constants.mtxPush));
}

// The command has no room for the target, so it comes from state->rdpHalf1, which must be set
// before. The cursor is passed on so that the RSP can redirect the walk.
void branchW(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->branchW(state->rdpHalf1, uint16_t(c.w0Bits(1, 7)), c.w1, cursor);
}

} // namespace

void GBI::setupF3DEX2() {
    setF3DEX2Constants(*this);
    // The same reset serves the start of a task and a microcode load, so both put the clip ratio
    // back to 2.
    taskStartReset = f3dex2Reset;
    ucodeLoadReset = f3dex2Reset;
    table[0x01] = f3dex2Vertex;
    table[0x02] = gbi::modifyVertex;
    table[0x03] = noOp;
    table[0x04] = gbi::branchZ;
    table[0x05] = f3dex2Triangle;
    table[0x06] = twoTriangles;
    table[0x07] = twoTriangles;
    table[0x08] = noOp;
    table[0xD5] = special1;
    table[0xD6] = noOp;
    table[0xD7] = f3dex2Texture;
    table[0xD8] = f3dex2PopMatrix;
    table[0xD9] = f3dex2GeometryMode;
    table[0xDA] = f3dex2Matrix;
    table[0xDB] = f3dex2MoveWord;
    table[0xDC] = f3dex2MoveMem;
    table[0xDD] = loadUCode;
    table[0xDE] = callList;
    table[0xDF] = endList;
    table[0xE0] = spNoopOrExtendedGBI;
    table[0xE1] = rdpHalf1;
    table[0xE2] = f3dex2SetOtherModeL;
    table[0xE3] = f3dex2SetOtherModeH;
    table[0xEF] = f3dex2RDPSetOtherMode;
    table[0xF1] = rdpHalf2;
    table[0xFD] = gbi::setTextureImage;
    table[0xFE] = gbi::setDepthImage;
    table[0xFF] = gbi::setColorImage;
}

void GBI::setupF3DZEX2() {
    // Must run before the line below, as the base assigns branchZ to 0x04.
    setupF3DEX2();
    table[0x04] = branchW;
}

void GBI::setupL3DEX2() {
    setupF3DEX2();
    table[0x08] = noOp;
}

} // namespace RO64
