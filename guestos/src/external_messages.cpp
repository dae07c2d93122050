#include "guestos/src/external_messages.h"

#include <atomic>
#include <vector>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "guestos/src/message_delivery.h"

namespace guestos {

namespace {

// Exists from process start and is never destroyed: host threads may post until exit.
moodycamel::BlockingConcurrentQueue<QueuedMessage>& external_queue() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<QueuedMessage>();
    return *queue;
}

std::atomic<uint32_t> g_requeue_mask{0};

// Messages that found their guest queue full and wait for room, oldest first. Kept
// beside the lock-free queue rather than posted to it again: a message re-posted by the
// consuming thread can be taken again before other producers' messages, and a thread
// idling in pause_self would then spin on it and never see anything else. Touched only
// by the thread that holds the running right, like the guest queues themselves.
std::vector<QueuedMessage>& waiting_for_room() {
    static auto* list = new std::vector<QueuedMessage>();
    return *list;
}

bool deliver(uint8_t* rdram, const QueuedMessage& m) { return deliver_message(rdram, m.mq, m.msg, m.jam != 0, false); }

// Delivers a message taken from the queue, or keeps it for later when its type says so.
void deliver_or_keep(uint8_t* rdram, const QueuedMessage& m) {
    if (!deliver(rdram, m) && m.requeue_if_full != 0) {
        waiting_for_room().push_back(m);
    }
}

// Tries the kept messages again, in the order they were taken; those that still do not
// fit stay, behind nothing newer.
void retry_waiting(uint8_t* rdram, size_t count) {
    std::vector<QueuedMessage>& list = waiting_for_room();
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i >= count || !deliver(rdram, list[i])) {
            list[kept++] = list[i];
        }
    }
    list.resize(kept);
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
    const size_t waiting = waiting_for_room().size();
    QueuedMessage m;
    while (external_queue().try_dequeue(m)) {
        deliver_or_keep(rdram, m);
    }
    retry_waiting(rdram, waiting);
}

void wait_for_external_message(uint8_t* rdram) {
    QueuedMessage m;
    external_queue().wait_dequeue(m);
    const size_t waiting = waiting_for_room().size();
    deliver_or_keep(rdram, m);
    retry_waiting(rdram, waiting);
}

void wait_for_external_message_for(uint8_t* rdram, uint32_t milliseconds) {
    QueuedMessage m;
    const size_t waiting = waiting_for_room().size();
    if (external_queue().wait_dequeue_timed(m, static_cast<int64_t>(milliseconds) * 1000)) {
        deliver_or_keep(rdram, m);
    }
    retry_waiting(rdram, waiting);
}

} // namespace guestos
