/*
 * Supplies a renderer context that reports a successful setup and drops the work it is given,
 * handed out by a factory that makes the caller its owner and uses neither the guest memory, the
 * window nor the developer mode.
 */
#include "frontend/src/startup/headless_renderer.h"

namespace {

using namespace guestos::renderer;

class HeadlessRendererContext final : public RendererContext {
public:
    bool valid() override { return true; }
    RendererSetupResult get_setup_result() const override { return RendererSetupResult::Success; }
    GraphicsApi get_chosen_api() const override { return GraphicsApi::Vulkan; }
    bool update_config(const GraphicsConfig&, const GraphicsConfig&) override { return true; }
    void reserved() override {}
    void send_dl(const TaskRecordCopy*) override {}
    void send_dummy_workload(uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    // A fixed answer, since no display is asked here.
    uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }
};

} // namespace

void create_headless_renderer_context(std::unique_ptr<RendererContext>& out, uint8_t*, guestos::WindowHandle,
                                      bool) {
    out = std::make_unique<HeadlessRendererContext>();
}
