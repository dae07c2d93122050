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

void execute(renderer::RendererContext& context, const GfxAction& action) {
    if (const auto* task = std::get_if<SpTaskAction>(&action)) {
        // The game sees the SP event before its display list is processed, the DP event after.
        signal_sp_complete();
        context.send_dl(&task->task);
        post_event(kEventDp);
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
    while (game_exit_requested.load() == 0) {
        if (actions.wait_dequeue_timed(action, std::chrono::milliseconds(1))) {
            execute(*context, action);
        }
    }
    // The renderer context is neither shut down nor destroyed: the process ends around it.
    block_forever();
}

} // namespace guestos
