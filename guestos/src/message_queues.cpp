/*
 * Implements guest message queues as ring buffers in guest memory: a first index, a count and a
 * capacity locate the slots, and two wait lists hold the threads blocked on a full or an empty
 * queue. A send from a host thread that is not a game thread is posted as an external message;
 * game threads drain those before working on the ring themselves. A message put in wakes the first
 * waiting receiver, and one taken out wakes the first waiting sender. No lock is taken here,
 * because only one guest thread runs at a time.
 */
#include "guestos/src/message_queues.h"

#include "guestos/src/external_messages.h"
#include "guestos/src/message_delivery.h"
#include "guestos/src/rdram.h"
#include "guestos/src/scheduler.h"
#include "guestos/src/thread_queue.h"

namespace guestos {

namespace {

// Any other flag value counts as non-blocking.
constexpr uint32_t kBlock = 1; // libultra OS_MESG_BLOCK

int32_t count_of(const uint8_t* rdram, uint32_t mq) { return load_s32(rdram, mq + mesg_queue::kCount); }
int32_t first_of(const uint8_t* rdram, uint32_t mq) { return load_s32(rdram, mq + mesg_queue::kFirst); }
int32_t capacity_of(const uint8_t* rdram, uint32_t mq) { return load_s32(rdram, mq + mesg_queue::kCapacity); }

// Index arithmetic modulo the capacity, whatever the guest left in the words.
int32_t wrap(int64_t index, int32_t capacity) {
    // The remainder keeps the sign of the index: -1 with capacity 8 gives -1, and adding 8 gives
    // slot 7. The capacity must be positive, which callers ensure by passing the full or empty
    // test first.
    const int64_t r = index % capacity;
    return static_cast<int32_t>(r < 0 ? r + capacity : r);
}

// A queue whose capacity is not positive never holds a message.
bool is_full(const uint8_t* rdram, uint32_t mq) {
    return capacity_of(rdram, mq) <= 0 || count_of(rdram, mq) >= capacity_of(rdram, mq);
}

bool is_empty(const uint8_t* rdram, uint32_t mq) {
    return count_of(rdram, mq) <= 0 || capacity_of(rdram, mq) <= 0;
}

void wake_first(uint8_t* rdram, uint32_t wait_list) {
    if (!thread_queue_empty(rdram, wait_list)) {
        // The woken thread is only made ready here; the send and receive paths yield to it
        // afterwards if it outranks them.
        schedule_thread(rdram, thread_queue_pop(rdram, wait_list));
    }
}

int32_t send_or_jam(uint8_t* rdram, uint32_t mq, uint32_t msg, uint32_t flag, bool jam) {
    // Such a thread gets 0 as soon as the message is posted, even if the queue is full, and its
    // flag is not used.
    if (!is_game_thread()) {
        post_queued_message(QueuedMessage{mq, msg, static_cast<uint8_t>(jam ? 1 : 0), 0});
        return 0;
    }
    drain_external_messages(rdram);
    const bool delivered = deliver_message(rdram, mq, msg, jam, flag == kBlock);
    yield_if_outranked(rdram);
    return delivered ? 0 : -1;
}

} // namespace

bool deliver_message(uint8_t* rdram, uint32_t mq, uint32_t msg, bool jam, bool block) {
    if (is_full(rdram, mq)) {
        if (!block) {
            return false;
        }
        const uint32_t self = require_current_thread("blocking osSendMesg/osJamMesg");
        // Being woken does not guarantee room, since another thread may fill the slot first, so
        // the test repeats. The thread joins the wait list before it blocks, or wake_first could
        // not find it.
        while (is_full(rdram, mq)) {
            thread_queue_insert(rdram, mq + mesg_queue::kSendWaiters, self);
            block_current_thread(rdram);
        }
    }
    const int32_t capacity = capacity_of(rdram, mq);
    const int32_t count = count_of(rdram, mq);
    int32_t slot;
    if (jam) {
        // Jamming steps the first index back by one: first 0 with capacity 8 gives slot 7.
        slot = wrap(static_cast<int64_t>(first_of(rdram, mq)) + capacity - 1, capacity);
        store_u32(rdram, mq + mesg_queue::kFirst, static_cast<uint32_t>(slot));
    } else {
        // The slot after the last valid message: first 6 and count 3 with capacity 8 give slot 1.
        slot = wrap(static_cast<int64_t>(first_of(rdram, mq)) + count, capacity);
    }
    store_u32(rdram, load_u32(rdram, mq + mesg_queue::kMessages) + 4u * static_cast<uint32_t>(slot), msg);
    store_u32(rdram, mq + mesg_queue::kCount, static_cast<uint32_t>(count + 1));
    wake_first(rdram, mq + mesg_queue::kReceiveWaiters);
    return true;
}

void create_mesg_queue(uint8_t* rdram, uint32_t mq, uint32_t message_array, int32_t capacity) {
    store_u32(rdram, mq + mesg_queue::kReceiveWaiters, 0);
    store_u32(rdram, mq + mesg_queue::kSendWaiters, 0);
    store_u32(rdram, mq + mesg_queue::kCount, 0);
    store_u32(rdram, mq + mesg_queue::kFirst, 0);
    store_u32(rdram, mq + mesg_queue::kCapacity, static_cast<uint32_t>(capacity));
    store_u32(rdram, mq + mesg_queue::kMessages, message_array);
}

int32_t send_mesg(uint8_t* rdram, uint32_t mq, uint32_t msg, uint32_t flag) {
    return send_or_jam(rdram, mq, msg, flag, false);
}

int32_t jam_mesg(uint8_t* rdram, uint32_t mq, uint32_t msg, uint32_t flag) {
    return send_or_jam(rdram, mq, msg, flag, true);
}

int32_t recv_mesg(uint8_t* rdram, uint32_t mq, uint32_t msg_out, uint32_t flag) {
    drain_external_messages(rdram);
    if (is_empty(rdram, mq)) {
        if (flag != kBlock) {
            yield_if_outranked(rdram);
            return -1;
        }
        const uint32_t self = require_current_thread("blocking osRecvMesg");
        while (is_empty(rdram, mq)) {
            thread_queue_insert(rdram, mq + mesg_queue::kReceiveWaiters, self);
            block_current_thread(rdram);
        }
    }
    const int32_t capacity = capacity_of(rdram, mq);
    const int32_t first = wrap(first_of(rdram, mq), capacity);
    // With a msg_out of 0 the message is discarded, but its slot is still freed.
    if (msg_out != 0) {
        store_u32(rdram, msg_out, load_u32(rdram, load_u32(rdram, mq + mesg_queue::kMessages) + 4u * static_cast<uint32_t>(first)));
    }
    store_u32(rdram, mq + mesg_queue::kCount, static_cast<uint32_t>(count_of(rdram, mq) - 1));
    store_u32(rdram, mq + mesg_queue::kFirst, static_cast<uint32_t>(wrap(static_cast<int64_t>(first) + 1, capacity)));
    // One slot became free, so one blocked sender is woken; it checks for room again when it runs.
    wake_first(rdram, mq + mesg_queue::kSendWaiters);
    yield_if_outranked(rdram);
    return 0;
}

} // namespace guestos
