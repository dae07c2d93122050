// The guest's video-interface calls: each writes the next ViState under the events mutex.
#include "guestos/src/video_interface.h"

#include "guestos/src/event_slots.h"
#include "guestos/src/events.h"
#include "guestos/src/rdram.h"

namespace guestos {

namespace {
ViModel g_vi;
} // namespace

// Takes no lock itself, so the caller must keep the mutex for as long as it uses the reference.
ViModel& vi_model_locked() { return g_vi; }

void vi_set_mode(uint8_t* rdram, uint32_t mode) {
    const uint8_t* record = rdram_pointer(rdram, mode);
    std::lock_guard lock(events_mutex());
    ViState& next = g_vi.next();
    next.mode = record;
    // Overwrites the whole control word, so features applied to the next state before this call
    // are lost; set the mode first, then the features.
    next.control = vi_mode_word(record, vi_mode::kControl);
}

void vi_set_event(uint32_t queue, uint32_t message, uint32_t retrace_count) {
    std::lock_guard lock(events_mutex());
    ViState& next = g_vi.next();
    next.vi_queue = queue;
    next.vi_message = message;
    next.retrace_count = retrace_count;
}

void vi_swap_buffer(uint32_t framebuffer) {
    std::lock_guard lock(events_mutex());
    g_vi.next().framebuffer = framebuffer;
}

void vi_black(uint32_t active) {
    std::lock_guard lock(events_mutex());
    ViState& next = g_vi.next();
    // Only the low byte counts: 0x100 clears the black bit, 0x101 sets it.
    if ((active & 0xFFu) != 0) {
        next.state |= kViStateBlack;
    } else {
        next.state &= ~kViStateBlack;
    }
}

void vi_set_special_features(uint32_t features) {
    std::lock_guard lock(events_mutex());
    ViState& next = g_vi.next();
    // Starts from the control word and mode already in the next state, so the result depends on
    // earlier calls.
    next.control = apply_vi_special_features(next.control, features, next.mode);
}

} // namespace guestos
