// The sprite dispatcher's hooks: each sprite drawn in a floor frame becomes a sprite call
// of that frame; a sprite that the game would clip at its 320-pixel screen edge is moved
// for the game's drawing (the rewrite moves its rectangles back) and restored afterwards.
#include "guestos/src/rdram.h"
#include "integration/src/sprite_shift.h"
#include "integration/src/widescreen_counters.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_game_memory.h"
#include "integration/src/widescreen_hook_state.h"
#include "integration/src/widescreen_hooks.h"
#include "integration/src/widescreen_settings.h"

namespace {

// The game's sprite record: signed halfwords x, y, x offset, y offset, then unsigned
// width, height and flags.
constexpr uint32_t kSpriteX = 18;
constexpr uint32_t kSpriteY = 20;
constexpr uint32_t kSpriteXOffset = 22;
constexpr uint32_t kSpriteYOffset = 24;
constexpr uint32_t kSpriteWidth = 26;
constexpr uint32_t kSpriteHeight = 28;
constexpr uint32_t kSpriteFlags = 30;
constexpr uint32_t kSpriteRecordSize = 32;

int16_t load_s16(const uint8_t* rdram, uint32_t address) {
    return static_cast<int16_t>(guestos::load_u16(rdram, address));
}

SpritePlacement read_sprite(const uint8_t* rdram, uint32_t record) {
    SpritePlacement s;
    s.x = load_s16(rdram, record + kSpriteX);
    s.y = load_s16(rdram, record + kSpriteY);
    s.xOffset = load_s16(rdram, record + kSpriteXOffset);
    s.yOffset = load_s16(rdram, record + kSpriteYOffset);
    s.width = guestos::load_u16(rdram, record + kSpriteWidth);
    s.height = guestos::load_u16(rdram, record + kSpriteHeight);
    s.flags = guestos::load_u16(rdram, record + kSpriteFlags);
    return s;
}

} // namespace

extern "C" void kestrune_ws_sprite_begin(uint8_t* rdram, recomp_context* ctx) {
    WidescreenHookState& state = widescreen_hook_state();
    state.spriteActive = false;
    if (!widescreen_enabled() || !widescreen_floor_frame_open()) return;

    // The record address comes from a guest register: a record outside the game's RDRAM
    // is neither read nor moved, and records no call.
    const uint32_t record = static_cast<uint32_t>(ctx->r4);
    if (!guest_record_in_rdram(record, kSpriteRecordSize)) return;

    const SpritePlacement sprite = read_sprite(rdram, record);
    const SpriteExtent extent = sprite_extent(sprite);
    const int32_t shift = choose_sprite_shift(sprite, extent, widescreen_geometry().cullMargin);

    SpriteCall& call = state.sprite;
    call = SpriteCall{};
    call.caller = state.currentCaller;
    call.listBegin = guestos::load_u32(rdram, kDisplayListPointerAddress);
    call.left = extent.left;
    call.right = extent.right;
    call.top = extent.top;
    call.bottom = extent.bottom;
    call.flags = sprite.flags;
    call.shift = shift;
    call.object = state.currentObject;
    call.screenSpace = state.objectScreenSpace;
    state.spriteRecord = record;
    state.spriteX = sprite.x;
    state.spriteActive = true;

    if (state.objectUnculled) count_widescreen_sprite(shift != 0);
    if (shift != 0) {
        guestos::store_u16(rdram, record + kSpriteX, static_cast<uint16_t>(sprite.x + shift));
    }
}

extern "C" void kestrune_ws_sprite_end(uint8_t* rdram, recomp_context* /*ctx*/) {
    WidescreenHookState& state = widescreen_hook_state();
    if (!state.spriteActive) return;
    if (state.sprite.shift != 0) {
        guestos::store_u16(rdram, state.spriteRecord + kSpriteX, static_cast<uint16_t>(state.spriteX));
    }
    state.sprite.listEnd = guestos::load_u32(rdram, kDisplayListPointerAddress);
    append_widescreen_sprite_call(state.sprite);
    state.spriteActive = false;
}
