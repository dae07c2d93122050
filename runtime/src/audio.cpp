/*
 * Forwards sample rates and guest sample buffers to the host's audio callbacks, doing nothing
 * where a callback is not registered.
 */
#include "runtime/src/audio.h"

#include "guestos/src/callbacks.h"
#include "guestos/src/rdram.h"
#include "platform/guest_memory.h"

namespace runtime {

void init_audio() { set_audio_frequency(48000); }

void set_audio_frequency(uint32_t hz) {
    const guestos::AudioCallbacks& audio = guestos::audio_callbacks();
    if (audio.set_frequency != nullptr) {
        audio.set_frequency(hz);
    }
}

// The end of the buffer is computed in 64 bits, so a huge length cannot wrap round and pass the
// check.
void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t length) {
    const guestos::AudioCallbacks& audio = guestos::audio_callbacks();
    // A buffer that would reach past guest memory is not queued.
    if (uint64_t{guestos::rdram_offset(buffer)} + length > platform::kGuestMemoryCommit) {
        return;
    }
    // Bytes become whole 16-bit samples: a length of 5 queues 2.
    if (length > 1 && audio.queue_samples != nullptr) {
        audio.queue_samples(reinterpret_cast<int16_t*>(guestos::rdram_pointer(rdram, buffer)), length / 2);
    }
}

} // namespace runtime
