/*
 * Keeps guest threads in priority-ordered linked lists threaded through their own records.
 * Insertion and removal walk a Link, the place where the current pointer is stored, so changing
 * the head and changing a middle entry are the same store. The queue name picks between the
 * runtime's ready head and a head word in guest memory.
 */
#include "guestos/src/thread_queue.h"

#include "guestos/src/thread_records.h"

namespace guestos {

namespace {

// The ready queue's head word, touched only by the thread that holds the running right.
uint32_t g_ready_queue_head = 0;

// A link is either the ready queue's head or a guest word (a head word or a next field).
struct Link {
    bool ready_head;
    uint32_t address;
};

Link head_of(uint32_t queue) { return queue == kReadyQueue ? Link{true, 0} : Link{false, queue}; }

uint32_t load_link(const uint8_t* rdram, Link link) {
    return link.ready_head ? g_ready_queue_head : load_u32(rdram, link.address);
}

void store_link(uint8_t* rdram, Link link, uint32_t value) {
    if (link.ready_head) {
        g_ready_queue_head = value;
    } else {
        store_u32(rdram, link.address, value);
    }
}

Link next_link_of(uint32_t t) { return Link{false, t + thread_record::kNext}; }

} // namespace

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t t) {
    const int32_t priority = thread_priority(rdram, t);
    Link link = head_of(queue);
    uint32_t cur = load_link(rdram, link);
    // Strictly greater, so the walk stops at the first equal: inserting a new 10 into 20, 10, 10
    // gives 20, new 10, 10, 10.
    while (cur != 0 && thread_priority(rdram, cur) > priority) {
        link = next_link_of(cur);
        cur = load_link(rdram, link);
    }
    // The new entry must point at the rest of the list before the link is redirected to it.
    set_thread_next(rdram, t, cur);
    store_link(rdram, link, t);
    set_thread_queue_of(rdram, t, queue);
}

bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t t) {
    // Name 0 means the thread is in no queue; without this check guest address 0 would be read as
    // a head word.
    if (queue == 0) {
        return false;
    }
    Link link = head_of(queue);
    uint32_t cur = load_link(rdram, link);
    while (cur != 0) {
        if (cur == t) {
            store_link(rdram, link, thread_next(rdram, t));
            return true;
        }
        link = next_link_of(cur);
        cur = load_link(rdram, link);
    }
    return false;
}

uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue) {
    const Link head = head_of(queue);
    const uint32_t first = load_link(rdram, head);
    if (first != 0) {
        // The popped record keeps its old next value; only its queue field is cleared, and a later
        // insert overwrites both.
        store_link(rdram, head, thread_next(rdram, first));
        set_thread_queue_of(rdram, first, 0);
    }
    return first;
}

uint32_t thread_queue_peek(const uint8_t* rdram, uint32_t queue) { return load_link(rdram, head_of(queue)); }

bool thread_queue_empty(const uint8_t* rdram, uint32_t queue) { return thread_queue_peek(rdram, queue) == 0; }

} // namespace guestos
