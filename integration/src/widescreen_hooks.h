// The hooks that the generated game code calls at fixed places of the game's code. The
// program exports them (runtime/kestrune.exports); a game module does not load without.
#pragma once

#include <cstdint>

#include <kestrune/recomp.h>

extern "C" {

// Once per game frame: records a new frame.
void kestrune_ws_frame_begin(uint8_t* rdram, recomp_context* ctx);
// When the court floor is drawn: notes it and the camera x in the frame.
void kestrune_ws_floor(uint8_t* rdram, recomp_context* ctx);
// Before each call of the sprite dispatcher, with the call instruction's address.
void kestrune_ws_caller(uint32_t call_site);
// Before an object is drawn (object = register a0); returns whether it is drawn in screen space.
bool kestrune_ws_object(uint8_t* rdram, uint64_t object, uint32_t site);
// Around the player-drawing routine's edge culling test: kinds 0 (left edge) and 1 (right
// edge) move a player in a side band inside the screen, kind 2 restores.
void kestrune_ws_player_cull(uint8_t* rdram, recomp_context* ctx, int kind);
// At the sprite dispatcher's entry and before its return (sprite record in register a0).
void kestrune_ws_sprite_begin(uint8_t* rdram, recomp_context* ctx);
void kestrune_ws_sprite_end(uint8_t* rdram, recomp_context* ctx);

}
