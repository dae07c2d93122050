// The Gfx Thread: owns the renderer context and executes the Gfx actions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "guestos/src/renderer_context.h"
#include "guestos/src/window_handle.h"

namespace guestos {

// Written by the Gfx Thread before it releases its ready semaphore.
struct RendererStatus {
    std::atomic<renderer::GraphicsApi> chosen_api{renderer::GraphicsApi::Auto};
    std::atomic<renderer::RendererSetupResult> setup_result{renderer::RendererSetupResult::Success};
    // True only when the context was created and reported itself valid.
    std::atomic<bool> ready{false};
};
RendererStatus& renderer_status();

// Creates the renderer context, releases `ready`, and runs the action loop until
// game_exit_requested; then stays blocked until the process ends.
void gfx_thread_func(uint8_t* rdram, std::shared_ptr<std::binary_semaphore> ready, WindowHandle window);

// The start-up text for a set-up result, nothing for results without one.
std::optional<std::string> renderer_setup_error_text(renderer::RendererSetupResult result,
                                                     const std::string& api_name);

} // namespace guestos
