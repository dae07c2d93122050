// Messages from host threads that must not touch guest memory (Gfx, SP Task, VI, Timer,
// SI and PI paths): posted to one lock-free queue, delivered into the guest queues by
// the guest thread that runs whenever it enters the runtime.
#pragma once

#include <array>
#include <cstdint>

namespace guestos {

struct QueuedMessage {
    uint32_t mq;             // guest address of the target queue
    uint32_t msg;            // the message word
    uint8_t jam;             // 1 = put at the front
    uint8_t requeue_if_full; // 1 = keep and retry when the target is full
};

// Event types of external messages; the requeue mask has one bit per type.
enum EventType : uint32_t {
    kEventTimer = 0,
    kEventSp = 1,
    kEventSi = 2,
    kEventAi = 3,
    kEventVi = 4,
    kEventPi = 5,
    kEventDp = 6,
};

// Any host thread: posts a message whose requeue flag comes from its event type.
void post_external_message(uint32_t mq, uint32_t msg, bool jam, uint32_t event_type);
// Any host thread: posts a message exactly as given.
void post_queued_message(const QueuedMessage& message);

// One byte per event type 0 to 6: non-zero keeps that type's messages queued while
// their guest queue is full. Until this runs, every undeliverable message is dropped.
void set_event_requeue_flags(const std::array<uint8_t, 7>& flags);

// On the thread that holds the running right: delivers every posted message without
// blocking; one that does not fit is kept for the next attempts when its requeue flag is
// set, else dropped. Kept messages are tried again at each drain and wait, behind the
// messages taken there. Wakes receivers but never switches threads.
void drain_external_messages(uint8_t* rdram);
// Waits without limit for one posted message, delivers it as the drain does, then tries
// the kept messages again.
void wait_for_external_message(uint8_t* rdram);
// As above, giving up silently after `milliseconds`.
void wait_for_external_message_for(uint8_t* rdram, uint32_t milliseconds);

} // namespace guestos
