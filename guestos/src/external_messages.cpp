#include "guestos/src/external_messages.h"

#include <atomic>

#include "guestos/src/kept_messages.h"
#include "guestos/src/message_delivery.h"
#include "guestos/src/short_spin_queue.h"

namespace guestos {

namespace {

// The idle thread waits on this queue for a millisecond at a time, a thousand times a
// second: with the default spin before each of those sleeps, that spin was a quarter of
// the game's CPU.
using ExternalQueue = ShortSpinQueue<QueuedMessage>;

// Exists from process start and is never destroyed: host threads may post until exit.
ExternalQueue& external_queue() {
    static auto* queue = new ExternalQueue();
    return *queue;
}

std::atomic<uint32_t> g_requeue_mask{0};

// Messages that found their guest queue full and wait for room. Kept beside the
// lock-free queue rather than posted to it again: a message re-posted by the consuming
// thread can be taken again before other producers' messages, and a thread idling in
// pause_self would then spin on it and never see anything else. Touched only by the
// thread that holds the running right, like the guest queues themselves.
KeptMessages& waiting_for_room() {
    static auto* kept = new KeptMessages();
    return *kept;
}

bool deliver(uint8_t* rdram, const QueuedMessage& m) { return deliver_message(rdram, m.mq, m.msg, m.jam != 0, false); }

// Delivers a message taken from the queue, or keeps it for later when its type says so.
void deliver_or_keep(uint8_t* rdram, const QueuedMessage& m) {
    if (!deliver(rdram, m) && m.requeue_if_full != 0) {
        waiting_for_room().keep(m);
    }
}

// Tries the kept messages again, oldest first for each queue; those that still do not
// fit stay, in their order.
void retry_waiting(uint8_t* rdram) {
    waiting_for_room().retry([rdram](const QueuedMessage& m) { return deliver(rdram, m); });
}

} // namespace

void post_external_message(uint32_t mq, uint32_t msg, bool jam, uint32_t event_type) {
    const uint32_t mask = g_requeue_mask.load(std::memory_order_relaxed);
    const uint8_t requeue = event_type < 32 ? static_cast<uint8_t>((mask >> event_type) & 1u) : 0;
    post_queued_message(QueuedMessage{mq, msg, static_cast<uint8_t>(jam ? 1 : 0), requeue});
}

void post_queued_message(const QueuedMessage& message) { external_queue().enqueue(message); }

void set_event_requeue_flags(const std::array<uint8_t, 7>& flags) {
    uint32_t mask = 0;
    for (uint32_t e = 0; e < flags.size(); ++e) {
        if (flags[e] != 0) {
            mask |= 1u << e;
        }
    }
    g_requeue_mask.store(mask);
}

void drain_external_messages(uint8_t* rdram) {
    // Messages taken now go first; those that were already waiting for room follow.
    QueuedMessage m;
    while (external_queue().try_dequeue(m)) {
        deliver_or_keep(rdram, m);
    }
    retry_waiting(rdram);
}

void wait_for_external_message(uint8_t* rdram) {
    QueuedMessage m;
    external_queue().wait_dequeue(m);
    deliver_or_keep(rdram, m);
    retry_waiting(rdram);
}

void wait_for_external_message_for(uint8_t* rdram, uint32_t milliseconds) {
    QueuedMessage m;
    if (external_queue().wait_dequeue_timed(m, static_cast<int64_t>(milliseconds) * 1000)) {
        deliver_or_keep(rdram, m);
    }
    retry_waiting(rdram);
}

} // namespace guestos
