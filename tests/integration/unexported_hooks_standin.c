/* Inert stand-ins for program exports that the demo's game module calls but that this
 * build of the program may not define yet (the guest-process entry points, the widescreen
 * and cheats hooks, the audio-interface shims). The test preloads this library into the
 * program, and opens it globally in its own process, before the module is loaded. Symbol
 * lookup finds the program's own export first, so a stand-in only fills a gap. */
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#include "kestrune/recomp.h"

void kestrune_note_save(uint8_t* rdram, recomp_context* ctx, uint32_t resume_pc, uint64_t frame_marker) {
    (void)rdram; (void)ctx; (void)resume_pc; (void)frame_marker;
}
uint32_t kestrune_claim_resume(uint64_t frame_marker) { (void)frame_marker; return 0; }
void kestrune_forget_frame(uint64_t frame_marker) { (void)frame_marker; }
void kestrune_resume_miss(void) { abort(); }
bool kestrune_unwinding(void) { return false; }
void main_stack_enter(uint8_t* rdram, recomp_context* ctx) { (void)rdram; ctx->r2 = 0; }
void main_context_restore(uint8_t* rdram, recomp_context* ctx) { (void)rdram; (void)ctx; }

void kestrune_ws_frame_begin(uint8_t* rdram, recomp_context* ctx) { (void)rdram; (void)ctx; }
void kestrune_ws_floor(uint8_t* rdram, recomp_context* ctx) { (void)rdram; (void)ctx; }
void kestrune_ws_sprite_begin(uint8_t* rdram, recomp_context* ctx) { (void)rdram; (void)ctx; }
void kestrune_ws_sprite_end(uint8_t* rdram, recomp_context* ctx) { (void)rdram; (void)ctx; }
void kestrune_ws_object(uint8_t* rdram, uint64_t object, uint32_t site) { (void)rdram; (void)object; (void)site; }
void kestrune_ws_player_cull(uint8_t* rdram, recomp_context* ctx, int which) { (void)rdram; (void)ctx; (void)which; }
void kestrune_ws_caller(uint32_t call_site) { (void)call_site; }
void kestrune_cheats_matchup(uint8_t* rdram, recomp_context* ctx) { (void)rdram; (void)ctx; }

void osAiGetLength_recomp(uint8_t* rdram, recomp_context* ctx) { (void)rdram; ctx->r2 = 0; }
void osAiSetFrequency_recomp(uint8_t* rdram, recomp_context* ctx) { (void)rdram; ctx->r2 = (uint64_t)(int64_t)(int32_t)ctx->r4; }
void osAiSetNextBuffer_recomp(uint8_t* rdram, recomp_context* ctx) { (void)rdram; ctx->r2 = 0; }
