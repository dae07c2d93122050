// Start of the Gfx, SP Task and VI threads at game start.
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "guestos/src/error_reporting.h"
#include "guestos/src/events.h"
#include "guestos/src/gfx_thread.h"
#include "guestos/src/sp_task_thread.h"
#include "guestos/src/vi_thread.h"

namespace guestos {

void init_events(uint8_t* rdram, WindowHandle window) {
    // Both semaphores start at 0, so the acquires below block until each thread releases its own;
    // shared ownership keeps them alive for the detached threads.
    auto gfx_ready = std::make_shared<std::binary_semaphore>(0);
    auto sp_ready = std::make_shared<std::binary_semaphore>(0);
    std::thread(gfx_thread_func, rdram, gfx_ready, window).detach();
    std::thread(sp_task_thread_func, rdram, sp_ready).detach();
    // The renderer status is written before this release, so it may be read only after the
    // acquire.
    gfx_ready->acquire();
    sp_ready->acquire();

    const RendererStatus& status = renderer_status();
    if (status.ready.load()) {
        start_vi_thread();
        return;
    }
    // Not every failure has a text; with or without one the exception follows, and the VI thread
    // is not started.
    const auto text = renderer_setup_error_text(status.setup_result.load(),
                                                renderer::get_graphics_api_name(status.chosen_api.load()));
    if (text) {
        report_startup_error(*text);
    }
    throw std::runtime_error("Failed to initialize the renderer");
}

} // namespace guestos
