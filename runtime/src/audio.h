// Audio buffers and the sample rate, passed on to the registered audio callbacks.
#pragma once

#include <cstdint>

namespace runtime {

// AudioCallbacks::set_frequency (48000) when registered.
void init_audio();
// AudioCallbacks::set_frequency (hz) when registered.
void set_audio_frequency(uint32_t hz);
// Queues the 16-bit samples of a guest buffer (length in bytes); buffers shorter than
// two bytes are ignored.
void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t length);

} // namespace runtime
