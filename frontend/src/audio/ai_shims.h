// The audio interface (AI) as the game module calls it: the sample rate, the next
// buffer and the length still to play, exported as libultra shims.
#pragma once

#include <kestrune/recomp.h>

#include <cstdint>

// The rate the AI really plays for a requested rate: 48681812 / divider, the divider
// rounded from 48681812 / requested. False when no divider fits (0 Hz, or a rate above
// the clock), which the shim reports as a guest error.
bool ai_actual_frequency(uint32_t requested, uint32_t& actual);

// Buffers handed to the AI and not fully played yet (at most 2), for tests.
unsigned ai_pending_count();
void reset_ai_state();

extern "C" {
void osAiSetFrequency_recomp(uint8_t* rdram, recomp_context* ctx);
void osAiSetNextBuffer_recomp(uint8_t* rdram, recomp_context* ctx);
void osAiGetLength_recomp(uint8_t* rdram, recomp_context* ctx);
}
