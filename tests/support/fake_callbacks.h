// Fake callback groups for tests: each records what the runtime asked of it in a
// shared event log, and can be told what to answer.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "guestos/src/callbacks.h"
#include "guestos/src/renderer_context.h"

namespace test_support {

// One log of callback events, in call order, safe to append from any thread.
class CallbackLog {
public:
    void add(std::string event);
    std::vector<std::string> events() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

CallbackLog& callback_log();

// What the fake renderer context reports about its set-up.
struct FakeRendererSetup {
    guestos::renderer::RendererSetupResult result = guestos::renderer::RendererSetupResult::Success;
    guestos::renderer::GraphicsApi api = guestos::renderer::GraphicsApi::Vulkan;
};
FakeRendererSetup& fake_renderer_setup();

class FakeRendererContext : public guestos::renderer::RendererContext {
public:
    explicit FakeRendererContext(FakeRendererSetup setup);
    ~FakeRendererContext() override;
    bool valid() override;
    guestos::renderer::RendererSetupResult get_setup_result() const override;
    guestos::renderer::GraphicsApi get_chosen_api() const override;
    bool update_config(const guestos::renderer::GraphicsConfig&, const guestos::renderer::GraphicsConfig&) override;
    void reserved() override;
    void send_dl(const guestos::renderer::TaskRecordCopy* task) override;
    void send_dummy_workload(uint32_t framebuffer) override;
    void update_screen() override;
    void shutdown() override;
    uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;

private:
    FakeRendererSetup setup_;
};

// What the fake input group answers per controller.
struct FakePad {
    uint64_t device_info = 0; // low word 1 = controller; high word non-zero = pak present
    bool read_ok = false;
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
};
std::array<FakePad, 4>& fake_pads();

guestos::RspCallbacks fake_rsp_callbacks(bool run_task_result = true);
guestos::RendererCallbacks fake_renderer_callbacks();
guestos::AudioCallbacks fake_audio_callbacks();
guestos::InputCallbacks fake_input_callbacks();
guestos::EventsCallbacks fake_events_callbacks();
guestos::ErrorCallbacks fake_error_callbacks();

// Registers every fake group (no graphics entries, no thread-name override).
void register_fake_callbacks();

} // namespace test_support
