// What the widescreen hooks carry from one call to the next. The game runs one guest
// thread at a time, so the hooks never run concurrently and the state needs no lock.
#pragma once

#include <cstdint>

#include "integration/src/widescreen_frame.h"

struct WidescreenHookState {
    uint8_t* rdram = nullptr; // the guest memory last given to the frame hook
    uint32_t currentCaller = 0;
    uint32_t currentObject = 0;
    bool objectScreenSpace = false;
    bool objectUnculled = false;

    // Player edge values moved for the culling test, restored afterwards.
    int32_t savedLeft = 0; // register t9
    bool leftSaved = false;
    int32_t savedRight = 0; // register t7
    bool rightSaved = false;

    // The sprite the dispatcher is drawing.
    SpriteCall sprite;
    uint32_t spriteRecord = 0; // its guest record address
    int16_t spriteX = 0;       // its unshifted x
    bool spriteActive = false;
};

WidescreenHookState& widescreen_hook_state();
