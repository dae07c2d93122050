/*
 * Connects the runtime to the renderer through registered callbacks: the context factory is
 * mandatory and its absence ends the process, while the API-name callback is optional and has
 * built-in names to fall back on. The single graphics configuration record also lives here.
 */
#include "guestos/src/renderer_context.h"

#include "guestos/src/callbacks.h"
#include "guestos/src/error_reporting.h"

namespace guestos::renderer {

namespace {
std::mutex g_config_mutex;
GraphicsConfig g_config;
} // namespace

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode) {
    const RendererCallbacks& callbacks = renderer_callbacks();
    if (callbacks.create_render_context == nullptr) {
        report_error("[Error] The mandatory render callback `create_render_context` was not registered");
        exit_with_status(__FILE__, __LINE__, "create_render_context", 1);
    }
    // The factory hands its result back through this pointer; if it leaves it empty, the caller
    // receives null.
    std::unique_ptr<RendererContext> context;
    callbacks.create_render_context(context, rdram, window, developer_mode);
    return context;
}

std::string get_graphics_api_name(GraphicsApi api) {
    const RendererCallbacks& callbacks = renderer_callbacks();
    if (callbacks.get_graphics_api_name != nullptr) {
        std::string name;
        callbacks.get_graphics_api_name(name, api);
        return name;
    }
    switch (api) {
    case GraphicsApi::Auto:
        return "Auto";
    case GraphicsApi::D3D12:
        return "D3D12";
    case GraphicsApi::Vulkan:
        return "Vulkan";
    case GraphicsApi::Metal:
        return "Metal";
    }
    // Reached only for a value outside the enumerators, since each of them returns above.
    return "[Unknown graphics API]";
}

GraphicsConfig& get_graphics_config() {
    std::lock_guard lock(g_config_mutex);
    return g_config;
}

} // namespace guestos::renderer
