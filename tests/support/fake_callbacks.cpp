/*
 * Supplies guestos with callbacks that do no real work and mostly write a line to one shared log.
 * A test chooses the renderer's outcome and the pads' state through the shared setup objects,
 * registers the callbacks, and then reads the log to see which calls came and in what order. This
 * state lasts for the whole process, so a test that needs a fresh start must clear the log and set
 * the values again. Only the log takes a lock, so the other values belong in place before runtime
 * threads use them.
 */
#include "tests/support/fake_callbacks.h"

#include <cinttypes>
#include <cstdio>

namespace test_support {

void CallbackLog::add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

// Returns a copy made under the lock, so the caller can walk through it while other threads go on
// logging.
std::vector<std::string> CallbackLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void CallbackLog::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

CallbackLog& callback_log() {
    // Never destroyed: detached runtime threads may log until the process ends.
    static auto* log = new CallbackLog();
    return *log;
}

FakeRendererSetup& fake_renderer_setup() {
    static FakeRendererSetup setup;
    return setup;
}

namespace {
std::string hex(uint32_t v) {
    // Eight digits and the terminator fit easily, and the padding keeps log lines equal in form:
    // 0x1234 becomes 00001234.
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", v);
    return text;
}
// The run_task lambda captures nothing, so its result has to live outside it. The latest
// fake_rsp_callbacks() call therefore also decides for callback sets handed out earlier.
bool g_run_task_result = true;
} // namespace

FakeRendererContext::FakeRendererContext(FakeRendererSetup setup) : setup_(setup) {
    callback_log().add("renderer created");
}
FakeRendererContext::~FakeRendererContext() { callback_log().add("renderer destroyed"); }
// Follows the chosen setup, so a test can have a context that was created but reports itself as
// not valid.
bool FakeRendererContext::valid() { return setup_.result == guestos::renderer::RendererSetupResult::Success; }
guestos::renderer::RendererSetupResult FakeRendererContext::get_setup_result() const { return setup_.result; }
guestos::renderer::GraphicsApi FakeRendererContext::get_chosen_api() const { return setup_.api; }
bool FakeRendererContext::update_config(const guestos::renderer::GraphicsConfig&,
                                        const guestos::renderer::GraphicsConfig&) {
    callback_log().add("renderer update_config");
    return true;
}
void FakeRendererContext::reserved() { callback_log().add("renderer reserved"); }
void FakeRendererContext::send_dl(const guestos::renderer::TaskRecordCopy* task) {
    // Only word 12 of the task reaches the log, so tasks that differ elsewhere leave the same
    // line.
    callback_log().add("renderer send_dl " + hex(task->words[12]));
}
void FakeRendererContext::send_dummy_workload(uint32_t framebuffer) {
    callback_log().add("renderer dummy " + hex(framebuffer));
}
void FakeRendererContext::update_screen() { callback_log().add("renderer update_screen"); }
void FakeRendererContext::shutdown() { callback_log().add("renderer shutdown"); }
uint32_t FakeRendererContext::get_display_framerate() const { return 60; }
float FakeRendererContext::get_resolution_scale() const { return 1.0f; }

std::array<FakePad, 4>& fake_pads() {
    static std::array<FakePad, 4> pads;
    return pads;
}

guestos::RspCallbacks fake_rsp_callbacks(bool run_task_result) {
    g_run_task_result = run_task_result;
    guestos::RspCallbacks c;
    c.init = [] { callback_log().add("rsp init"); };
    c.run_task = [](uint8_t*, const OSTask* task) {
        // Logs the low 32 bits of the task's host address, not its contents, so a test must form
        // the expected text from its own pointer in the same way.
        callback_log().add("rsp run_task " + hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(task) & 0xFFFFFFFFu)));
        return g_run_task_result;
    };
    return c;
}

guestos::RendererCallbacks fake_renderer_callbacks() {
    guestos::RendererCallbacks c;
    c.create_render_context = [](std::unique_ptr<guestos::renderer::RendererContext>& out, uint8_t*,
                                 guestos::WindowHandle, bool) {
        // The setup is passed as it stands at this moment, so a later change reaches only contexts
        // created after it.
        out = std::make_unique<FakeRendererContext>(fake_renderer_setup());
    };
    return c;
}

guestos::AudioCallbacks fake_audio_callbacks() {
    guestos::AudioCallbacks c;
    c.queue_samples = [](int16_t*, size_t count) { callback_log().add("audio queue " + std::to_string(count)); };
    // Reports an empty queue whatever was queued before.
    c.get_frames_remaining = []() -> size_t { return 0; };
    c.set_frequency = [](uint32_t hz) { callback_log().add("audio frequency " + std::to_string(hz)); };
    return c;
}

guestos::InputCallbacks fake_input_callbacks() {
    guestos::InputCallbacks c;
    c.poll_input = [] { callback_log().add("input poll"); };
    c.get_input = [](int controller, uint16_t* buttons, float* x, float* y) {
        // Outside ports 0 to 3 the read fails and the outputs stay untouched.
        if (controller < 0 || controller > 3) {
            return false;
        }
        const FakePad& pad = fake_pads()[static_cast<size_t>(controller)];
        *buttons = pad.buttons;
        *x = pad.x;
        *y = pad.y;
        // The outputs are already filled at this point, even when the pad is set to report a
        // failed read.
        return pad.read_ok;
    };
    c.unused = [] {};
    c.get_connected_device_info = [](int controller) -> uint64_t {
        if (controller < 0 || controller > 3) {
            return 0;
        }
        return fake_pads()[static_cast<size_t>(controller)].device_info;
    };
    return c;
}

guestos::EventsCallbacks fake_events_callbacks() {
    guestos::EventsCallbacks c;
    c.vi_callback = [] { callback_log().add("vi"); };
    c.gfx_init_callback = [] { callback_log().add("gfx init"); };
    return c;
}

guestos::ErrorCallbacks fake_error_callbacks() {
    guestos::ErrorCallbacks c;
    c.show_error = [](const std::string& message) { callback_log().add("error " + message); };
    return c;
}

void register_fake_callbacks() {
    // The callback sets go by position. Registering again also puts the run_task result back to
    // the default of fake_rsp_callbacks(), so a test that wants another result must ask for it
    // afterwards.
    guestos::set_callbacks(fake_rsp_callbacks(), fake_renderer_callbacks(), fake_audio_callbacks(),
                           fake_input_callbacks(), guestos::GfxCallbacks{}, fake_events_callbacks(),
                           fake_error_callbacks(), guestos::ThreadsCallbacks{});
}

} // namespace test_support
