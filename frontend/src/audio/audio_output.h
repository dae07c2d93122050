// The game's sound out through an SDL audio device in queue mode: the entries of the
// runtime's AudioCallbacks group, with the master volume, silence while the in-game
// menu holds the game, and the WAV capture.
#pragma once

#include "guestos/src/callbacks.h"

#include <cstddef>
#include <cstdint>

// AudioCallbacks entries.
void audio_queue_samples(int16_t* samples, size_t sample_count);
size_t audio_get_frames_remaining();
void audio_set_frequency(uint32_t hz);

// Bytes still queued on the SDL device (0 without a device).
uint32_t audio_queued_bytes();
uint32_t audio_device();
uint32_t audio_frequency();

guestos::AudioCallbacks audio_callbacks_group();

// Applies the master volume (percent) to samples in place: s * volume / 100, truncated.
void apply_master_volume(int16_t* samples, size_t count, int volume);

// Closes the device and forgets the rate and the first-buffer notes (tests).
void reset_audio_output();
