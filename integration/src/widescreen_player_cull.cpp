// The player-drawing routine culls a player whose left x (t9) is negative or whose right x
// (t7) is 320 or more. With widescreen, a player inside a side band is moved just inside
// the screen for that test and put back right after it.
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_hook_state.h"
#include "integration/src/widescreen_counters.h"
#include "integration/src/widescreen_hooks.h"
#include "integration/src/widescreen_settings.h"

namespace {

constexpr int kLeftEdgeTest = 0;
constexpr int kRestore = 2;

int32_t low_word(gpr value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
gpr sign_extended(int32_t value) { return static_cast<gpr>(static_cast<int64_t>(value)); }

} // namespace

extern "C" void kestrune_ws_player_cull(uint8_t* /*rdram*/, recomp_context* ctx, int kind) {
    WidescreenHookState& state = widescreen_hook_state();
    if (kind == kRestore) {
        // Whatever the switch: a value moved before a switch-off must still go back.
        if (state.leftSaved) ctx->r25 = sign_extended(state.savedLeft);
        if (state.rightSaved) ctx->r15 = sign_extended(state.savedRight);
        state.leftSaved = false;
        state.rightSaved = false;
        return;
    }
    if (!widescreen_enabled() || !widescreen_floor_frame_open()) return;

    const int64_t margin = widescreen_geometry().cullMargin;
    bool moved = false;
    if (kind == kLeftEdgeTest) {
        const int32_t x = low_word(ctx->r25);
        if (x >= -margin && x < 0) {
            state.savedLeft = x;
            state.leftSaved = true;
            ctx->r25 = sign_extended(0);
            moved = true;
        }
    } else {
        const int32_t x = low_word(ctx->r15);
        if (x >= 320 && x < 320 + margin) {
            state.savedRight = x;
            state.rightSaved = true;
            ctx->r15 = sign_extended(319);
            moved = true;
        }
    }
    if (moved) {
        count_widescreen_unculled();
        state.objectUnculled = true;
    }
}
