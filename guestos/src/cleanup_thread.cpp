/*
 * Joins finished guest threads on one background thread and frees their contexts. A finishing
 * thread posts its context to the shared queue, and from then on the cleanup thread owns it and
 * will delete it.
 */
#include "guestos/src/cleanup_thread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "guestos/src/process_flags.h"
#include "guestos/src/short_spin_queue.h"
#include "guestos/src/ultra_thread_context.h"
#include "platform/signal_stack.h"

namespace guestos {

namespace {

// Process-lifetime objects, never destroyed: threads may still use them at exit.
// The cleanup thread looks at this queue every 10 ms.
ShortSpinQueue<UltraThreadContext*>& finished_threads() {
    static auto* queue = new ShortSpinQueue<UltraThreadContext*>();
    return *queue;
}

std::atomic<size_t> g_cleaned_up{0};
std::once_flag g_started;
std::thread* g_cleanup_thread = nullptr;

void cleanup_thread_func() {
    platform::prepare_signal_stack_for_this_thread();
    UltraThreadContext* context = nullptr;
    while (!game_exit_requested.load()) {
        // The timed wait lets the loop see the exit flag even when no thread finishes.
        if (finished_threads().wait_dequeue_timed(context, std::chrono::milliseconds(10))) {
            // The context holds the host thread, so it is deleted only after the join.
            context->host.join();
            delete context;
            g_cleaned_up.fetch_add(1);
        }
    }
}

} // namespace

void post_finished_thread(UltraThreadContext* context) { finished_threads().enqueue(context); }

void start_cleanup_thread() {
    // The thread object stays on the heap because destroying a joinable std::thread would
    // terminate the process.
    std::call_once(g_started, [] { g_cleanup_thread = new std::thread(cleanup_thread_func); });
}

size_t cleaned_up_thread_count() { return g_cleaned_up.load(); }

} // namespace guestos
