/*
 * Runs a detached thread that sleeps until absolute deadlines and makes one retrace pass per turn
 * until exit is requested. A pass holds the events mutex while it advances the shared VI model,
 * queues graphics actions and, once the game has started, posts the guest's events.
 */
#include "guestos/src/vi_thread.h"

#include <chrono>
#include <thread>

#include "guestos/src/callbacks.h"
#include "guestos/src/event_slots.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/gfx_actions.h"
#include "guestos/src/guest_clock.h"
#include "guestos/src/process_flags.h"
#include "guestos/src/thread_names.h"
#include "guestos/src/vi_pacing.h"
#include "guestos/src/video_interface.h"
#include "platform/signal_stack.h"

namespace guestos {

namespace {

void vi_thread_func() {
    set_native_thread_name("VI Thread");
    platform::prepare_signal_stack_for_this_thread();
    set_native_thread_priority(4);
    uint64_t counter = 0;
    while (game_exit_requested.load() == 0) {
        const uint64_t deadline = vi_deadline_ns(counter);
        // An empty target means no sleep. Otherwise it counts nanoseconds from the process start,
        // hence the addition to get a time point.
        if (const auto target = vi_sleep_target_ns(deadline, elapsed_ns_now())) {
            sleep_until(process_start_time() + std::chrono::nanoseconds(*target));
        }
        // The counter is derived afresh from the clock, not incremented here.
        counter = vi_next_counter(elapsed_ns_now());
        vi_retrace_pass(game_started.load() != 0);
        // Runs after the pass has released the events mutex.
        if (events_callbacks().vi_callback != nullptr) {
            events_callbacks().vi_callback();
        }
    }
}

} // namespace

void vi_retrace_pass(bool started) {
    std::lock_guard lock(events_mutex());
    const ViRetrace retrace = vi_model_locked().retrace(started);
    auto& actions = gfx_actions();
    if (retrace.dummy_framebuffer) {
        actions.enqueue(GfxAction{DummyWorkloadAction{*retrace.dummy_framebuffer}});
    }
    actions.enqueue(GfxAction{ScreenUpdateAction{retrace.screen_update}});
    if (started) {
        if (retrace.post_vi) {
            post_external_message(retrace.vi_queue, retrace.vi_message, false, kEventVi);
        }
        // Posted at each retrace after the start, even when post_vi is false.
        post_event_slot(event_slot_locked(kEventAi), kEventAi);
    }
}

void start_vi_thread() { std::thread(vi_thread_func).detach(); }

} // namespace guestos
