// The Timer Thread: keeps the armed timers in due order and posts each one's message
// when it is due.
#include <thread>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "guestos/src/external_messages.h"
#include "guestos/src/guest_clock.h"
#include "guestos/src/process_flags.h"
#include "guestos/src/rdram.h"
#include "guestos/src/thread_names.h"
#include "guestos/src/timer_set.h"
#include "guestos/src/timers.h"
#include "platform/signal_stack.h"

namespace guestos {

namespace {

// Guest OSTimer fields the runtime uses; the two 64-bit ones are host-order integers.
constexpr uint32_t kTimerInterval = 0x08;
constexpr uint32_t kTimerDue = 0x10;
constexpr uint32_t kTimerQueue = 0x18;
constexpr uint32_t kTimerMessage = 0x1C;

struct AddTimerAction {
    ActiveTimer armed;
};

// Exists from process start and is never destroyed: timers may be set until exit.
moodycamel::BlockingConcurrentQueue<AddTimerAction>& timer_actions() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<AddTimerAction>();
    return *queue;
}

void timer_thread_func() {
    set_native_thread_name("Timer Thread");
    platform::prepare_signal_stack_for_this_thread();
    set_native_thread_priority(3);
    auto& actions = timer_actions();
    TimerSet active;
    AddTimerAction action;
    // At shutdown the thread stops its work: no timer fires once the exit is requested.
    while (game_exit_requested.load() == 0) {
        while (actions.try_dequeue(action)) {
            active.add(action.armed);
        }
        while (active.empty()) {
            actions.wait_dequeue(action);
            active.add(action.armed);
        }
        const ActiveTimer earliest = active.take_earliest();
        const int64_t remaining = timer_remaining_ns(earliest.due, elapsed_ns_now());
        if (remaining >= 0) {
            const int64_t wait_us = static_cast<int64_t>(timer_wait_ms(remaining)) * 1000;
            if (actions.wait_dequeue_timed(action, wait_us)) {
                active.add(earliest);
                active.add(action.armed);
                continue;
            }
        }
        if (game_exit_requested.load() != 0) {
            break;
        }
        post_external_message(earliest.queue, earliest.message, false, kEventTimer);
        if (const auto again = timer_after_firing(earliest, get_count())) {
            active.add(*again);
        }
    }
}

} // namespace

void set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
               uint32_t message) {
    const ActiveTimer armed{timer, timer_due(countdown, interval, get_count()), interval, queue, message};
    store_host_u64(rdram, timer + kTimerInterval, armed.interval);
    store_host_u64(rdram, timer + kTimerDue, armed.due);
    store_u32(rdram, timer + kTimerQueue, armed.queue);
    store_u32(rdram, timer + kTimerMessage, armed.message);
    timer_actions().enqueue(AddTimerAction{armed});
}

void start_timer_thread(uint8_t* rdram) {
    (void)rdram;
    std::thread(timer_thread_func).detach();
}

} // namespace guestos
