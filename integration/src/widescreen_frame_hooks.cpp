// The frame hooks: one frame record per game frame, marked when the court floor is drawn.
#include "guestos/src/rdram.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_game_memory.h"
#include "integration/src/widescreen_hook_state.h"
#include "integration/src/widescreen_hooks.h"
#include "integration/src/widescreen_settings.h"

extern "C" void kestrune_ws_frame_begin(uint8_t* rdram, recomp_context* /*ctx*/) {
    if (!widescreen_enabled()) return;
    widescreen_hook_state().rdram = rdram;
    begin_widescreen_frame(guestos::load_u32(rdram, kDisplayListPointerAddress));
}

extern "C" void kestrune_ws_floor(uint8_t* rdram, recomp_context* /*ctx*/) {
    if (!widescreen_enabled()) return;
    note_widescreen_floor(guestos::load_s32(rdram, kCameraXAddress));
}
