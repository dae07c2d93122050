/*
 * Builds the renderer on guest memory and on register and memory arrays inside the context, sets
 * it up and, only on success, attaches the editor and the menu. The bindings hold raw pointers
 * into the context, so it must stay at its address while the application lives. The factory fills
 * an owner with such a context, using the program's own services.
 */
#include "integration/src/context/ro64_context.h"

#include "integration/src/context/context_log_lines.h"
#include "integration/src/context/run_option_configuration.h"
#include "ro64/tools/inspector/inspector_services.h"

#include <algorithm>
#include <cstdio>

namespace {

// The MI interrupt register that the renderer raises its SP and DP bits in.
uint32_t mi_interrupt_word = 0;

} // namespace

void ro64_check_interrupts() { mi_interrupt_word = 0; }

RO64Context::RO64Context(uint8_t* rdram, guestos::WindowHandle window, const RO64ContextServices& services)
    : services_(services), rdram_(rdram) {
    const std::span<const uint8_t> rom = services_.rom();
    // At most 64 bytes are copied; with a shorter ROM the rest of the header stays zero.
    std::copy_n(rom.begin(), std::min(rom.size(), sizeof romHeader_), romHeader_);

    RO64::Application::HostBindings bindings;
    bindings.window = static_cast<SDL_Window*>(window.window);
    bindings.romHeader = romHeader_;
    bindings.rdram = rdram;
    bindings.rdramSize = services_.rdramSize;
    bindings.dmem = dmem_;
    bindings.imem = imem_;
    bindings.miInterrupt = &mi_interrupt_word;
    uint32_t** dpc[] = {&bindings.dpcStart,  &bindings.dpcEnd,        &bindings.dpcCurrent,   &bindings.dpcStatus,
                        &bindings.dpcClock, &bindings.dpcBufferBusy, &bindings.dpcPipeBusy, &bindings.dpcTmemBusy};
    // The order of the list above decides which word a register gets: dpcStatus, for instance,
    // points at dpcRegisters_[3].
    for (size_t i = 0; i < std::size(dpc); i++) *dpc[i] = &dpcRegisters_[i];
    // The renderer reads the registers of the latest retrace through these pointers.
    auto* vi = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(services_.viRegisters()));
    // Treats the register record as a run of 32-bit words, so its fields must keep the order of
    // the binding array.
    for (size_t i = 0; i < std::size(bindings.viRegisters); i++) bindings.viRegisters[i] = vi + i;
    bindings.checkInterrupts = ro64_check_interrupts;

    // No renderer configuration file: the run options fill the configuration in memory.
    RO64::Application::AppConfiguration configuration;
    configuration.useAppDataPath = false;
    configuration.useConfigurationFile = false;
    application_ = std::make_unique<RO64::Application>(bindings, configuration, services_.seams);
    // Must come before setup(), so that set-up already finds the chosen options.
    apply_run_options(*services_.options, application_->userConfig);
    application_->inspectorServices = RO64::makeInspectorServices();
    std::fputs(video_line(*services_.options).c_str(), stderr);

    const bool ok = application_->setup() == RO64::SetupResult::Success;
    setupResult_ = ok ? guestos::renderer::RendererSetupResult::Success
                      : guestos::renderer::RendererSetupResult::GraphicsDeviceNotFound;
    std::fprintf(stderr, "RO64 setup %s api=Vulkan\n", ok ? "ok" : "FAILED");
    // The object remains usable as a failed context: valid() is false, which makes send_dl and
    // update_screen return at once, and gameEditor_ stays null.
    if (!ok) return;
    gameEditor_ = std::make_unique<RO64::ApplicationGameEditor>(*application_);
    application_->state->setInspector(gameEditor_.get());
    if (services_.menuRenderDevice) services_.menuRenderDevice(application_.get(), true);
    rhi::RenderDevice& device = *application_->device;
    // Without a swap chain the count is reported as 0.
    const uint32_t swapTextures = application_->swapChain ? application_->swapChain->getTextureCount() : 0;
    std::fputs(gpu_line(device.getDescription(), device.getCapabilities(), swapTextures).c_str(), stderr);
}

// Members go in reverse order of declaration, so the application is destroyed before the editor
// and the arrays it points at.
RO64Context::~RO64Context() = default;

void RO64Context::shutdown() {
    if (application_) application_->end();
}

void create_ro64_context(std::unique_ptr<guestos::renderer::RendererContext>& out, uint8_t* rdram,
                         guestos::WindowHandle window, bool) {
    // The new context is fully built before one already held by out is destroyed.
    out = std::make_unique<RO64Context>(rdram, window, program_context_services());
}
