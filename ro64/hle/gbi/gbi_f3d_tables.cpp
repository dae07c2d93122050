// The tables of the F3D family and its variants (F3DGE, F3DPD, F3DWR) and of F3DEX.
#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

using namespace gbi;

// The count is stored less one, giving 1 to 16 vertices: a w0 of 0x04300040 loads 4 vertices from
// slot 0.
void f3dVertex(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setVertex(c.w1, c.w0Bits(20, 4) + 1, c.w0Bits(16, 4));
}

// Slots are stored multiplied by 10, so each byte is divided back: a w1 of 0x00000A14 draws slots
// 0, 1 and 2.
void f3dTriangle(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->drawIndexedTri(c.w1Bits(16, 8) / 10, c.w1Bits(8, 8) / 10, c.w1Bits(0, 8) / 10);
}

// Splits the quad along the diagonal from the first to the third corner. A w1 of 0x000A141E has
// corners 0, 1, 2 and 3 and draws 0, 1, 2 and then 0, 2, 3.
void f3dQuad(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const uint32_t a = c.w1Bits(24, 8) / 10, b = c.w1Bits(16, 8) / 10;
    const uint32_t cc = c.w1Bits(8, 8) / 10, d = c.w1Bits(0, 8) / 10;
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

// Up to four triangles, each from the two slot nibbles of a byte of w1 and a nibble of w0, until
// the remaining bits of w1 are 0.
void fourTriangles(State* state, DisplayList** cursor) {
    uint32_t a = (*cursor)->w1;
    uint32_t b = (*cursor)->w0;
    // At most four rounds, as each shifts out 8 of the 32 bits. With w1 0x4310 and the low byte of
    // w0 0x52, the first round draws 0, 1, 2 and the second 3, 4, 5. A byte of 0 ends the loop
    // only if no higher byte is set.
    while (a != 0) {
        state->rsp->drawIndexedTri(a & 0xFu, (a >> 4) & 0xFu, b & 0xFu);
        a >>= 8;
        b >>= 4;
    }
}

// Same fields as f3dVertex, including the count stored less one; only the RSP method differs.
void pdVertex(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setVertexPD(c.w1, c.w0Bits(20, 4) + 1, c.w0Bits(16, 4));
}

void pdColorBase(State* state, DisplayList** cursor) { state->rsp->setVertexColorBasePD((*cursor)->w1); }

// Here the count is stored as it is, without the less-one of f3dVertex, and the first slot is
// multiplied by 5: a w0 of 0x04050600 loads 3 vertices from slot 1.
void wrVertex(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setVertex(c.w1, c.w0Bits(9, 7), c.w0Bits(16, 8) / 5);
}

void wrTriangle(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->drawIndexedTri(c.w1Bits(16, 8) / 5, c.w1Bits(8, 8) / 5, c.w1Bits(0, 8) / 5);
}

// The first triangle lies in the low three bytes of w0, under the command byte, and the second in
// those of w1.
void wrTwoTriangles(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->drawIndexedTri(c.w0Bits(16, 8) / 5, c.w0Bits(8, 8) / 5, c.w0Bits(0, 8) / 5);
    state->rsp->drawIndexedTri(c.w1Bits(16, 8) / 5, c.w1Bits(8, 8) / 5, c.w1Bits(0, 8) / 5);
}

// Same diagonal split as f3dQuad, with slots scaled by 5.
void wrQuad(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    const uint32_t a = c.w1Bits(24, 8) / 5, b = c.w1Bits(16, 8) / 5;
    const uint32_t cc = c.w1Bits(8, 8) / 5, d = c.w1Bits(0, 8) / 5;
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

// The slot is stored doubled, and reading seven bits from bit 17 halves it: a w0 of 0x04040C00
// loads 3 vertices from slot 2.
void f3dexVertex(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->setVertex(c.w1, c.w0Bits(10, 6), c.w0Bits(17, 7));
}

// Slots are stored doubled; starting one bit up in each byte halves them, so a w1 of 0x00020406
// draws 1, 2 and 3.
void f3dexTriangle(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->drawIndexedTri(c.w1Bits(17, 7), c.w1Bits(9, 7), c.w1Bits(1, 7));
}

void f3dexQuad(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->drawIndexedTri(c.w1Bits(25, 7), c.w1Bits(17, 7), c.w1Bits(9, 7));
    state->rsp->drawIndexedTri(c.w1Bits(25, 7), c.w1Bits(9, 7), c.w1Bits(1, 7));
}

} // namespace

namespace gbi {

// Assigning the map drops any earlier entries. A value of 0 marks the choice that is made by
// leaving the opposite bit clear, as with NOPUSH against PUSH, and CULL_BOTH is the two cull bits
// together.
void setF3DConstants(GBI& gbi) {
    gbi.constants = {
        {GBIConstant::G_MTX_MODELVIEW, 0},    {GBIConstant::G_MTX_PROJECTION, 1}, {GBIConstant::G_MTX_MUL, 0},
        {GBIConstant::G_MTX_LOAD, 2},         {GBIConstant::G_MTX_NOPUSH, 0},     {GBIConstant::G_MTX_PUSH, 4},
        {GBIConstant::G_TEXTURE_ENABLE, 2},   {GBIConstant::G_SHADING_SMOOTH, 0x200},
        {GBIConstant::G_CULL_FRONT, 0x1000},  {GBIConstant::G_CULL_BACK, 0x2000},
        {GBIConstant::G_CULL_BOTH, 0x3000},
    };
}

// F3DEX's two triangles; F3DEX2 uses the same handler for G_TRI2 and G_QUAD.
void twoTriangles(State* state, DisplayList** cursor) {
    const DisplayList& c = **cursor;
    state->rsp->drawIndexedTri(c.w0Bits(17, 7), c.w0Bits(9, 7), c.w0Bits(1, 7));
    state->rsp->drawIndexedTri(c.w1Bits(17, 7), c.w1Bits(9, 7), c.w1Bits(1, 7));
}

} // namespace gbi

void GBI::setupF3D() {
    setF3DConstants(*this);
    taskStartReset = f3dReset;
    // Cleared explicitly: in this family only the start of a task has a reset, whereas F3DEX also
    // has one for a microcode load.
    ucodeLoadReset = nullptr;
    table[0x00] = spNoopOrExtendedGBI;
    table[0x01] = f3dMatrix;
    table[0x03] = f3dMoveMem;
    table[0x04] = f3dVertex;
    table[0x06] = callList;
    table[0x09] = noOp;
    table[0xB3] = rdpHalf2;
    table[0xB4] = rdpHalf1;
    table[0xB5] = f3dQuad;
    table[0xB6] = clearGeometryMode;
    table[0xB7] = gbi::setGeometryMode;
    table[0xB8] = endList;
    table[0xB9] = f3dSetOtherModeL;
    table[0xBA] = f3dSetOtherModeH;
    table[0xBB] = f3dTexture;
    table[0xBC] = f3dMoveWord;
    table[0xBD] = f3dPopMatrix;
    table[0xBE] = noOp;
    table[0xBF] = f3dTriangle;
    table[0xC0] = noOp;
    table[0xFD] = gbi::setTextureImage;
    table[0xFE] = gbi::setDepthImage;
    table[0xFF] = gbi::setColorImage;
}

void GBI::setupF3DGE() {
    setupF3D();
    table[0xB1] = fourTriangles;
    table[0xBD] = f3dMoveWord;
}

void GBI::setupF3DPD() {
    // The base has to be built first, since it assigns 0x04 itself and would put f3dVertex back
    // over pdVertex.
    setupF3D();
    table[0x04] = pdVertex;
    table[0x07] = pdColorBase;
    table[0xB1] = fourTriangles;
}

void GBI::setupF3DWR() {
    setupF3D();
    table[0x04] = wrVertex;
    table[0xBF] = wrTriangle;
    table[0xB1] = wrTwoTriangles;
    table[0xB5] = wrQuad;
    // The two half-word commands sit one number lower than in F3D, at 0xB3 and 0xB2. 0xB4 still
    // holds the base table's handler and is cleared so that the command is ignored.
    table[0xB3] = rdpHalf1;
    table[0xB2] = rdpHalf2;
    table[0xB4] = nullptr;
}

// Written out in full instead of starting from setupF3D, so a change to a shared entry there has
// to be repeated here.
void GBI::setupF3DEX() {
    setF3DConstants(*this);
    taskStartReset = f3dReset;
    ucodeLoadReset = f3dReset;
    table[0x00] = spNoopOrExtendedGBI;
    table[0x01] = f3dMatrix;
    table[0x03] = f3dMoveMem;
    table[0x04] = f3dexVertex;
    table[0x06] = callList;
    table[0x09] = noOp;
    table[0xAF] = loadUCode;
    table[0xB0] = gbi::branchZ;
    table[0xB1] = twoTriangles;
    table[0xB2] = gbi::modifyVertex;
    table[0xB3] = rdpHalf2;
    table[0xB4] = rdpHalf1;
    table[0xB5] = f3dexQuad;
    table[0xB6] = clearGeometryMode;
    table[0xB7] = gbi::setGeometryMode;
    table[0xB8] = endList;
    table[0xB9] = f3dSetOtherModeL;
    table[0xBA] = f3dSetOtherModeH;
    table[0xBB] = f3dTexture;
    table[0xBC] = f3dMoveWord;
    table[0xBD] = f3dPopMatrix;
    table[0xBE] = noOp;
    table[0xBF] = f3dexTriangle;
    table[0xC0] = noOp;
    table[0xFD] = gbi::setTextureImage;
    table[0xFE] = gbi::setDepthImage;
    table[0xFF] = gbi::setColorImage;
}

} // namespace RO64
