#include "guestos/src/event_slots.h"

#include <array>

#include "guestos/src/events.h"
#include "guestos/src/external_messages.h"

namespace guestos {

namespace {
// Indexed by external event type; only SP, SI, AI and DP are used.
std::array<EventSlot, 7> g_slots;
} // namespace

std::mutex& events_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

void post_event_slot(const EventSlot& slot, uint32_t event_type) {
    if (slot.queue != 0) {
        post_external_message(slot.queue, slot.message, false, event_type);
    }
}

EventSlot& event_slot_locked(uint32_t event_type) { return g_slots[event_type]; }

void post_event(uint32_t event_type) {
    std::lock_guard lock(events_mutex());
    post_event_slot(event_slot_locked(event_type), event_type);
}

void set_event_message(uint32_t event, uint32_t queue, uint32_t message) {
    uint32_t type;
    switch (event) {
    case 4:
        type = kEventSp;
        break;
    case 5:
        type = kEventSi;
        break;
    case 6:
        type = kEventAi;
        break;
    case 9:
        type = kEventDp;
        break;
    default:
        return;
    }
    std::lock_guard lock(events_mutex());
    event_slot_locked(type) = EventSlot{queue, message};
}

void signal_sp_complete() { post_event(kEventSp); }

// Read under the events mutex like every other slot, so that a registration on a guest
// thread never races with a controller read's post.
void send_si_event() { post_event(kEventSi); }

} // namespace guestos
