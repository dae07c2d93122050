// The renderer as the runtime drives it: an abstract context that a registered factory
// creates, the graphics configuration record, and the helpers around them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "guestos/src/window_handle.h"

namespace guestos::renderer {

enum class GraphicsApi : uint32_t {
    Auto = 0,
    D3D12 = 1,
    Vulkan = 2,
    Metal = 3,
};

enum class RendererSetupResult : uint32_t {
    Success = 0,
    DynamicLibrariesNotFound = 1,
    GraphicsApiNotSupported = 2,
    GraphicsApiFailedToInitialize = 3,
    GraphicsDeviceNotFound = 4,
};

// One flag byte and ten option words; nothing in this program changes them.
class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;

    uint8_t developer_mode = 0;
    uint32_t options[10] = {};
};

// A copy of one 64-byte graphics task record, words in guest memory order.
struct TaskRecordCopy {
    uint32_t words[16];
};
static_assert(sizeof(TaskRecordCopy) == 64, "a task record is 64 bytes");

// Virtual operations in this slot order; implementations keep it.
class RendererContext {
public:
    virtual ~RendererContext() = default;                                           // 0
    virtual bool valid() = 0;                                                       // 1
    virtual RendererSetupResult get_setup_result() const = 0;                       // 2
    virtual GraphicsApi get_chosen_api() const = 0;                                 // 3
    virtual bool update_config(const GraphicsConfig& old_config,
                               const GraphicsConfig& new_config) = 0;               // 4
    virtual void reserved() = 0;                                                    // 5 (never called)
    virtual void send_dl(const TaskRecordCopy* task) = 0;                           // 6
    virtual void send_dummy_workload(uint32_t framebuffer) = 0;                     // 7
    virtual void update_screen() = 0;                                               // 8
    virtual void shutdown() = 0;                                                    // 9
    virtual uint32_t get_display_framerate() const = 0;                             // 10
    virtual float get_resolution_scale() const = 0;                                 // 11
    // The last task of send_dl may still be drawn when send_dl returns, as on the console's
    // RDP. True once it is done (its pixels in guest memory); with `wait` false, false while
    // it is still drawn. A context whose tasks end inside send_dl is always done.
    virtual bool finish_dl(bool wait) {                                             // 12
        (void)wait;
        return true;
    }
};

// Creates the renderer context through the registered factory. Without a factory it
// reports the missing callback and ends the process with status 1.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window, bool developer_mode);

// The registered override, else "Auto", "D3D12", "Vulkan", "Metal" or "[Unknown graphics API]".
std::string get_graphics_api_name(GraphicsApi api);

// The process-wide configuration record (all zero), under its mutex.
GraphicsConfig& get_graphics_config();

} // namespace guestos::renderer
