// The events mutex and the SP, SI, AI and DP event slots (queue and message each).
#pragma once

#include <cstdint>
#include <mutex>

namespace guestos {

// Orders the VI state, the event slots and the posts of SP, SI, DP, VI and AI messages
// against the guest's event-registration and video-interface calls.
std::mutex& events_mutex();

struct EventSlot {
    uint32_t queue = 0;
    uint32_t message = 0;
};

// Posts the slot's message with the given event type; nothing when its queue is 0.
void post_event_slot(const EventSlot& slot, uint32_t event_type);

// The slot of an external event type (kEventSp, kEventSi, kEventAi, kEventDp); the
// events mutex must be held.
EventSlot& event_slot_locked(uint32_t event_type);

// Posts the slot of that event type under the events mutex.
void post_event(uint32_t event_type);

} // namespace guestos
