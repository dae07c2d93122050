// The runtime's audio passage (runtime/src/audio.h) for builds whose runtime does not
// define it yet: the same rules, through the registered AudioCallbacks. The runtime's
// own definitions win wherever both are linked.
#include "runtime/src/audio.h"

#include "guestos/src/callbacks.h"
#include "guestos/src/rdram.h"

namespace runtime {

__attribute__((weak)) void set_audio_frequency(uint32_t hz) {
    const guestos::AudioCallbacks& audio = guestos::audio_callbacks();
    if (audio.set_frequency) audio.set_frequency(hz);
}

__attribute__((weak)) void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t length) {
    const guestos::AudioCallbacks& audio = guestos::audio_callbacks();
    if (length > 1 && audio.queue_samples)
        audio.queue_samples(reinterpret_cast<int16_t*>(guestos::rdram_pointer(rdram, buffer)), length / 2);
}

} // namespace runtime
