#include "guestos/src/gfx_thread.h"

#include <chrono>
#include <thread>

#include "guestos/src/callbacks.h"
#include "guestos/src/event_slots.h"
#include "guestos/src/events.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/gfx_actions.h"
#include "guestos/src/process_flags.h"
#include "guestos/src/thread_names.h"
#include "platform/signal_stack.h"

namespace guestos {

namespace {

// The block of the last screen update, read by the renderer during update_screen.
ViRegisters g_last_registers;

[[noreturn]] void block_forever() {
    while (true) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// How often the Gfx Thread looks whether a task still being drawn is done; otherwise it wakes
// every millisecond even when nothing comes.
constexpr auto kDrawnTaskPoll = std::chrono::microseconds(200);
constexpr auto kIdleWake = std::chrono::milliseconds(1);

// Posts the DP event of a task that was still drawn when send_dl returned, once it is done.
void post_dp_when_done(renderer::RendererContext& context, bool wait, bool& dp_pending) {
    if (dp_pending && context.finish_dl(wait)) {
        dp_pending = false;
        post_event(kEventDp);
    }
}

void execute(renderer::RendererContext& context, const GfxAction& action, bool& dp_pending) {
    if (const auto* task = std::get_if<SpTaskAction>(&action)) {
        // The game sees the SP event before its display list is processed, the DP event once
        // its pixels are drawn; the task before it is done first.
        post_dp_when_done(context, true, dp_pending);
        signal_sp_complete();
        context.send_dl(&task->task);
        dp_pending = true;
        post_dp_when_done(context, false, dp_pending);
    } else if (const auto* update = std::get_if<ScreenUpdateAction>(&action)) {
        g_last_registers = update->registers;
        context.update_screen();
    } else if (const auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
        context.send_dummy_workload(dummy->framebuffer);
    }
}

} // namespace

RendererStatus& renderer_status() {
    static RendererStatus status;
    return status;
}

const ViRegisters* get_vi_registers() { return &g_last_registers; }

std::optional<std::string> renderer_setup_error_text(renderer::RendererSetupResult result,
                                                     const std::string& api_name) {
    static const char* const kUpdateDrivers = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
    case renderer::RendererSetupResult::DynamicLibrariesNotFound:
        return std::string("Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable.");
    case renderer::RendererSetupResult::GraphicsApiNotSupported:
        return api_name + " is not supported on this platform. Please select a different graphics API.";
    case renderer::RendererSetupResult::GraphicsApiFailedToInitialize:
        return "Unable to initialize " + api_name + "." + kUpdateDrivers;
    case renderer::RendererSetupResult::GraphicsDeviceNotFound:
        return std::string("Unable to find compatible graphics device.") + kUpdateDrivers;
    default:
        return std::nullopt;
    }
}

void gfx_thread_func(uint8_t* rdram, std::shared_ptr<std::binary_semaphore> ready, WindowHandle window) {
    set_native_thread_name("Gfx Thread");
    platform::prepare_signal_stack_for_this_thread();
    set_native_thread_priority(1);

    const renderer::GraphicsConfig config = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, config.developer_mode != 0);
    RendererStatus& status = renderer_status();
    if (context == nullptr) {
        ready->release();
        return;
    }
    status.chosen_api.store(context->get_chosen_api());
    if (!context->valid()) {
        status.setup_result.store(context->get_setup_result());
        ready->release();
        context.reset();
        return;
    }
    if (events_callbacks().gfx_init_callback != nullptr) {
        events_callbacks().gfx_init_callback();
    }
    rsp_init();
    status.ready.store(true);
    ready->release();

    auto& actions = gfx_actions();
    GfxAction action;
    bool dp_pending = false;
    while (game_exit_requested.load() == 0) {
        post_dp_when_done(*context, false, dp_pending);
        if (actions.wait_dequeue_timed(action, dp_pending ? std::chrono::microseconds(kDrawnTaskPoll)
                                                          : std::chrono::microseconds(kIdleWake))) {
            execute(*context, action, dp_pending);
        }
    }
    // The renderer context is neither shut down nor destroyed: the process ends around it.
    block_forever();
}

} // namespace guestos
