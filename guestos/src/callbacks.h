// The eight callback groups through which the runtime reaches the program around it.
// main registers them once, before the game starts; they are read without locks after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "guestos/src/renderer_context.h"
#include "guestos/src/window_handle.h"

struct OSTask;

namespace guestos {

struct RspCallbacks {
    void (*init)() = nullptr;
    bool (*run_task)(uint8_t* rdram, const OSTask* task) = nullptr;
};

struct RendererCallbacks {
    void (*create_render_context)(std::unique_ptr<renderer::RendererContext>& out, uint8_t* rdram,
                                  WindowHandle window, bool developer_mode) = nullptr;
    void (*get_graphics_api_name)(std::string& out, renderer::GraphicsApi api) = nullptr;
};

struct AudioCallbacks {
    void (*queue_samples)(int16_t* samples, size_t sample_count) = nullptr;
    size_t (*get_frames_remaining)() = nullptr;
    void (*set_frequency)(uint32_t hz) = nullptr;
};

struct InputCallbacks {
    void (*poll_input)() = nullptr;
    bool (*get_input)(int controller, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*unused)() = nullptr;
    uint64_t (*get_connected_device_info)(int controller) = nullptr;
};

// Accepted by set_callbacks and not kept.
struct GfxCallbacks {
    void (*first)() = nullptr;
    void (*second)() = nullptr;
    void (*third)() = nullptr;
};

struct EventsCallbacks {
    void (*vi_callback)() = nullptr;
    void (*gfx_init_callback)() = nullptr;
};

struct ErrorCallbacks {
    void (*show_error)(const std::string& message) = nullptr;
};

struct ThreadsCallbacks {
    void (*get_game_thread_name)(std::string& out, const uint8_t* thread_record) = nullptr;
};

// Copies every group but the graphics one into the runtime's records.
void set_callbacks(const RspCallbacks& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
                   const InputCallbacks& input, const GfxCallbacks& gfx, const EventsCallbacks& events,
                   const ErrorCallbacks& error, const ThreadsCallbacks& threads);

// The registered records (all entries null until set_callbacks).
const RspCallbacks& rsp_callbacks();
const RendererCallbacks& renderer_callbacks();
const AudioCallbacks& audio_callbacks();
const InputCallbacks& input_callbacks();
const EventsCallbacks& events_callbacks();
const ErrorCallbacks& error_callbacks();
const ThreadsCallbacks& threads_callbacks();

// RspCallbacks::init when registered.
void rsp_init();
// RspCallbacks::run_task, which must be registered.
bool rsp_run_task(uint8_t* rdram, const OSTask* task);

} // namespace guestos
