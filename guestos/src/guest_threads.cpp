// libultra thread operations on guest thread records, and the body of each guest
// thread's host thread.
#include "guestos/src/threads.h"

#include <cstdio>

#include "guestos/src/cleanup_thread.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/guest_call.h"
#include "guestos/src/guest_fail.h"
#include "guestos/src/scheduler.h"
#include "guestos/src/thread_names.h"
#include "guestos/src/thread_queue.h"
#include "guestos/src/thread_records.h"
#include "guestos/src/ultra_thread_context.h"
#include "platform/signal_stack.h"

namespace guestos {

namespace {

uint64_t sign_extend(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// `t`, or the current guest thread when `t` is 0.
uint32_t thread_or_self(uint32_t t, const char* what) {
    return t != 0 ? t : require_current_thread(what);
}

// Where a thread that was started already is now, for the line that refuses a second start.
void report_second_start(const uint8_t* rdram, uint32_t t) {
    const uint32_t queue = thread_queue_of(rdram, t);
    if (queue == kReadyQueue) {
        std::fprintf(stderr, "THREAD osStartThread of 0x%08X ignored: it is on the ready queue\n", t);
    } else if (queue != 0) {
        std::fprintf(stderr, "THREAD osStartThread of 0x%08X ignored: it waits in queue 0x%08X\n", t, queue);
    } else {
        std::fprintf(stderr, "THREAD osStartThread of 0x%08X ignored: it is running\n", t);
    }
}

bool record_holds(const uint8_t* rdram, uint32_t t, const UltraThreadContext* context) {
    return thread_context(rdram, t) == context;
}

void game_thread_func(uint8_t* rdram, uint32_t t, uint32_t entry, uint32_t arg, UltraThreadContext* context) {
    set_current_thread(t);
    mark_game_thread();
    set_native_thread_name(game_thread_name(rdram, t));
    platform::prepare_signal_stack_for_this_thread();
    context->initialized.signal();

    bool may_run = true;
    try {
        wait_until_running(rdram, context);
    } catch (const thread_terminated&) {
        may_run = false; // destroyed before it ever ran
    }
    if (may_run) {
        if (record_holds(rdram, t, context)) {
            try {
                call_guest_function(rdram, entry, sign_extend(load_u32(rdram, t + thread_record::kStack)),
                                    sign_extend(arg));
            } catch (const thread_terminated&) {
            }
        }
        // The entry returned or the thread destroyed itself: the next thread runs.
        if (record_holds(rdram, t, context)) {
            set_thread_context(rdram, t, nullptr);
            run_next_thread(rdram);
        }
    }
    post_finished_thread(context);
}

} // namespace

void create_guest_thread(uint8_t* rdram, uint32_t t, int32_t id, uint32_t entry, uint32_t arg, uint32_t sp,
                         int32_t priority) {
    set_thread_priority_word(rdram, t, priority);
    set_thread_next(rdram, t, 0);
    store_u32(rdram, t + thread_record::kStack, sp - 16u);
    set_thread_queue_of(rdram, t, 0);
    store_u32(rdram, t + thread_record::kId, static_cast<uint32_t>(id));
    set_thread_state(rdram, t, 0);
    auto* context = new UltraThreadContext();
    set_thread_context(rdram, t, context);
    context->host = std::thread(game_thread_func, rdram, t, entry, arg, context);
    context->initialized.wait();
}

void start_guest_thread(uint8_t* rdram, uint32_t t) {
    // A record that was never created, or whose thread has ended, has nothing to run.
    UltraThreadContext* context = thread_context(rdram, t);
    if (context == nullptr) {
        guest_fail(true, "osStartThread of thread 0x%08X, which has no live thread\n", t);
    }
    // A started thread is running, ready or waiting: queueing it again would link it into
    // a second queue (or the ready queue into itself), and releasing it again would let
    // two guest threads run at once.
    if (thread_state(rdram, t) != 0) {
        report_second_start(rdram, t);
        return;
    }
    if (current_thread() != 0) {
        schedule_thread(rdram, t);
        yield_if_outranked(rdram);
        return;
    }
    // Outside guest threads (the Game Start Thread at boot): the thread starts at once.
    set_thread_state(rdram, t, 1);
    context->running.signal();
}

void destroy_guest_thread(uint8_t* rdram, uint32_t t) {
    if (t == 0 || t == current_thread()) {
        throw thread_terminated();
    }
    if (thread_state(rdram, t) != 0) {
        thread_queue_remove(rdram, thread_queue_of(rdram, t), t);
    }
    UltraThreadContext* context = thread_context(rdram, t);
    if (context == nullptr) {
        return;
    }
    set_thread_context(rdram, t, nullptr);
    // Its host thread wakes, sees that it no longer owns the record, and unwinds.
    context->running.signal();
}

int32_t get_thread_priority(uint8_t* rdram, uint32_t t) {
    return thread_priority(rdram, thread_or_self(t, "osGetThreadPri of the current thread"));
}

void set_thread_priority(uint8_t* rdram, uint32_t t, int32_t priority) {
    t = thread_or_self(t, "osSetThreadPri of the current thread");
    if (thread_priority(rdram, t) == priority) {
        return;
    }
    set_thread_priority_word(rdram, t, priority);
    const uint32_t queue = thread_queue_of(rdram, t);
    if (t != current_thread() && thread_state(rdram, t) != 0 && queue != 0) {
        thread_queue_remove(rdram, queue, t);
        thread_queue_insert(rdram, queue, t);
    }
    yield_if_outranked(rdram);
}

void pause_self(uint8_t* rdram) {
    require_current_thread("pause_self");
    while (true) {
        wait_for_external_message(rdram);
        yield_if_outranked(rdram);
    }
}

} // namespace guestos
