/*
 * Passes the running right between guest threads by signalling one context's semaphore and then
 * waiting on one's own. A thread-local word ties each host thread to the record it runs, and the
 * ready queue holds the threads waiting for a turn. A running thread either puts itself back on
 * that queue and switches, or blocks after its caller has queued it elsewhere; both ways end in
 * wait_until_running.
 */
#include "guestos/src/scheduler.h"

#include <stdexcept>

#include "guestos/src/guest_fail.h"
#include "guestos/src/thread_queue.h"
#include "guestos/src/thread_records.h"
#include "guestos/src/threads.h"
#include "guestos/src/ultra_thread_context.h"

namespace guestos {

namespace {
thread_local uint32_t tl_current_thread = 0;
thread_local bool tl_is_game_thread = false;
} // namespace

uint32_t current_thread() { return tl_current_thread; }
void set_current_thread(uint32_t t) { tl_current_thread = t; }
bool is_game_thread() { return tl_is_game_thread; }
void mark_game_thread() { tl_is_game_thread = true; }

uint32_t require_current_thread(const char* what) {
    const uint32_t t = tl_current_thread;
    if (t == 0) {
        guest_fail(true, "%s on a host thread without a guest thread\n", what);
    }
    return t;
}

void schedule_thread(uint8_t* rdram, uint32_t t) {
    thread_queue_insert(rdram, kReadyQueue, t);
    set_thread_state(rdram, t, 1);
}

void switch_to_thread(uint8_t* rdram, uint32_t t) {
    // Fetched before the signal, because once the other thread runs it may change this record's
    // context field.
    UltraThreadContext* own = thread_context(rdram, tl_current_thread);
    thread_context(rdram, t)->running.signal();
    wait_until_running(rdram, own);
}

void yield_if_outranked(uint8_t* rdram) {
    const uint32_t self = tl_current_thread;
    if (self == 0) {
        return;
    }
    const uint32_t first = thread_queue_peek(rdram, kReadyQueue);
    // Equal priority does not yield: a running 10 stays ahead of a ready 10 but gives way to an
    // 11.
    if (first == 0 || thread_priority(rdram, first) <= thread_priority(rdram, self)) {
        return;
    }
    thread_queue_pop(rdram, kReadyQueue);
    schedule_thread(rdram, self);
    switch_to_thread(rdram, first);
}

void run_next_thread(uint8_t* rdram) {
    const uint32_t next = thread_queue_pop(rdram, kReadyQueue);
    if (next == 0) {
        throw std::runtime_error("No threads left to run!\n");
    }
    thread_context(rdram, next)->running.signal();
}

void block_current_thread(uint8_t* rdram) {
    UltraThreadContext* own = thread_context(rdram, require_current_thread("blocking wait"));
    run_next_thread(rdram);
    wait_until_running(rdram, own);
}

void wait_until_running(uint8_t* rdram, UltraThreadContext* context) {
    context->running.wait();
    // The record is read afresh after the wake-up, as other threads ran in between.
    if (thread_context(rdram, tl_current_thread) != context) {
        throw thread_terminated();
    }
}

} // namespace guestos
