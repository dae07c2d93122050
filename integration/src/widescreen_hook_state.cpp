/*
 * Hands out one shared state object, created on the first call.
 */
#include "integration/src/widescreen_hook_state.h"

WidescreenHookState& widescreen_hook_state() {
    static WidescreenHookState state;
    return state;
}
