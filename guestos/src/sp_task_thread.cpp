/*
 * Takes tasks one at a time from the queue that submit_rsp_task fills and signals completion after
 * each successful run. The queue carries pointers into guest memory, so a record is read when its
 * task runs, not when it was submitted.
 */
#include "guestos/src/sp_task_thread.h"

#include <cstdio>
#include <cstring>

#include "guestos/src/callbacks.h"
#include "guestos/src/error_reporting.h"
#include "guestos/src/events.h"
#include "guestos/src/gfx_actions.h"
#include "guestos/src/thread_names.h"
#include "platform/signal_stack.h"

namespace guestos {

void sp_task_thread_func(uint8_t* rdram, std::shared_ptr<std::binary_semaphore> ready) {
    set_native_thread_name("SP Task Thread");
    platform::prepare_signal_stack_for_this_thread();
    set_native_thread_priority(1);
    ready->release();
    // The loop below never returns, so without this reset the thread would hold its share of the
    // semaphore forever.
    ready.reset();

    auto& tasks = sp_tasks();
    while (true) {
        const OSTask* task = nullptr;
        tasks.wait_dequeue(task);
        if (!rsp_run_task(rdram, task)) {
            uint32_t type;
            std::memcpy(&type, task, sizeof(type));
            std::fprintf(stderr, "Failed to execute task type: %u\n", type);
            exit_with_status(__FILE__, __LINE__, "task_thread_func", 1);
        }
        signal_sp_complete();
    }
}

} // namespace guestos
