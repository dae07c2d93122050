// Command handlers shared between the family tables, the extended commands and the helpers
// that handlers use to follow the list in guest memory.
#pragma once

#include <cstdint>

#include "ro64/hle/gbi/display_list.h"

namespace RO64 {

class State;
struct GBI;

// Whether `count` commands from `command` on lie inside guest memory.
bool commandsInMemory(const State* state, const DisplayList* command, uint32_t count);
// Leaves the cursor on the command before the guest-memory offset, so that the walk's step
// lands on it.
void jumpToList(State* state, DisplayList** cursor, uint32_t address);

// The extended commands (their table is process-wide).
void setupExtendedCommands();
void runExtendedCommand(State* state, DisplayList** cursor);
void spNoopOrExtendedGBI(State* state, DisplayList** cursor);

namespace gbi {

void noOp(State* state, DisplayList** cursor);
void callList(State* state, DisplayList** cursor);
void endList(State* state, DisplayList** cursor);
void rdpHalf1(State* state, DisplayList** cursor);
void rdpHalf2(State* state, DisplayList** cursor);
void setTextureImage(State* state, DisplayList** cursor);
void setDepthImage(State* state, DisplayList** cursor);
void setColorImage(State* state, DisplayList** cursor);
void loadUCode(State* state, DisplayList** cursor);
void modifyVertex(State* state, DisplayList** cursor);
void twoTriangles(State* state, DisplayList** cursor);
void branchZ(State* state, DisplayList** cursor);
void setGeometryMode(State* state, DisplayList** cursor);
void clearGeometryMode(State* state, DisplayList** cursor);

void f3dSetOtherModeH(State* state, DisplayList** cursor);
void f3dSetOtherModeL(State* state, DisplayList** cursor);
void f3dTexture(State* state, DisplayList** cursor);
void f3dMatrix(State* state, DisplayList** cursor);
void f3dPopMatrix(State* state, DisplayList** cursor);
void f3dMoveMem(State* state, DisplayList** cursor);
void f3dMoveWord(State* state, DisplayList** cursor);
void f3dReset(State* state);
void setF3DEX2Constants(GBI& gbi);
void setF3DConstants(GBI& gbi);

void f3dex2SetOtherModeH(State* state, DisplayList** cursor);
void f3dex2SetOtherModeL(State* state, DisplayList** cursor);
void f3dex2RDPSetOtherMode(State* state, DisplayList** cursor);
void f3dex2MoveWord(State* state, DisplayList** cursor);
void f3dex2MoveMem(State* state, DisplayList** cursor);

// The display-list form of the texture rectangles: two further commands give the
// coordinates, and the cursor is left on the second.
void texRectMicrocode(State* state, DisplayList** cursor);
void texRectFlipMicrocode(State* state, DisplayList** cursor);

void backgroundCopy(State* state, DisplayList** cursor);
void background1Cycle(State* state, DisplayList** cursor);
void objectLoadTexture(State* state, DisplayList** cursor);
void objectRenderMode(State* state, DisplayList** cursor);

} // namespace gbi

} // namespace RO64
