// The renderer's top object. The renderer context makes one per process, sets it up once on the
// graphics thread, feeds it display lists and VI retraces, and ends it. It owns everything the
// renderer runs on: the window, the render interface and device, the swap chain, the workers
// and buffer uploaders, the shader library and caches, the workload and present queues with
// their threads, the interpreter, the display-list state and the state those threads share.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"
#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/system/profiling_timer.h"
#include "ro64/common/vi/vi_register_snapshot.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/state/state_services.h"
#include "ro64/hle/workload/present_queue.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/application_window.h"
#include "ro64/render/interpolation/frame_interpolator.h"
#include "ro64/render/present_thread.h"
#include "ro64/render/render_interface_factory.h"
#include "ro64/render/renderer_inspector.h"
#include "ro64/render/setup_result.h"
#include "ro64/render/user_paths.h"
#include "ro64/render/workload_processor.h"
#include "ro64/render/workload_thread.h"
#include "ro64/shaders/shader_builder.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/textures/texture_cache.h"

struct SDL_Window;

namespace RO64 {

class PresentClock;

class Application : public ApplicationWindow::Listener, public ApplicationServices {
public:
    // What the host hands the renderer. Register pointers may be null; they read as 0.
    struct HostBindings {
        SDL_Window* window = nullptr;  // null: the renderer opens a window of its own
        const uint8_t* romHeader = nullptr;
        uint8_t* rdram = nullptr;
        size_t rdramSize = 0;
        uint8_t* dmem = nullptr;
        uint8_t* imem = nullptr;
        uint32_t* miInterrupt = nullptr;
        uint32_t* dpcStart = nullptr;
        uint32_t* dpcEnd = nullptr;
        uint32_t* dpcCurrent = nullptr;
        uint32_t* dpcStatus = nullptr;
        uint32_t* dpcClock = nullptr;
        uint32_t* dpcBufferBusy = nullptr;
        uint32_t* dpcPipeBusy = nullptr;
        uint32_t* dpcTmemBusy = nullptr;
        // The fourteen VI registers in hardware order, status first.
        uint32_t* viRegisters[14] = {};
        // Called after the State raised an MI interrupt bit.
        std::function<void()> checkInterrupts;

        // The registers with the address, width and line fields masked to their bits.
        VIRegisterSnapshot readVIRegisters() const;
    };

    struct AppConfiguration {
        std::string appId = "ro64";
        std::filesystem::path appDataPath;
        bool useAppDataPath = true;
        bool useConfigurationFile = true;
    };

    // What tests put in place of the real thing. Empty members keep the real one.
    struct Seams {
        RenderInterfaceFactory renderInterfaceFactory;
        std::function<std::unique_ptr<rhi::RenderSwapChain>(rhi::RenderDevice* device, rhi::RenderCommandQueue* queue,
                                                            const rhi::RenderSwapChainDesc& desc)>
            swapChainFactory;
        std::function<std::unique_ptr<ShaderBuilder>()> shaderBuilderFactory;
        PresentClock* presentClock = nullptr;
        // Frame interpolation in place of the application's own.
        FrameInterpolationHooks* interpolation = nullptr;
        WorkloadClock* workloadClock = nullptr;
    };

    Application(const HostBindings& hostBindings, const AppConfiguration& appConfig);
    Application(const HostBindings& hostBindings, const AppConfiguration& appConfig, Seams seams);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Builds everything; on a failure it prints why and returns, leaving what was built for
    // `end` or the destructor.
    SetupResult setup();
    void processDisplayLists(uint8_t* memory, uint32_t dlStart, uint32_t dlEnd, bool isHLE);
    void updateScreen();
    void updateUserConfig(bool resetTargets);
    // After an antialiasing change, with both queues run empty.
    void updateMultisampling();
    // 0 the inspector, 1 the workload queue's debug flag, 2 the image from guest memory, 3
    // replacement textures.
    void toggleDebugOption(int32_t option);
    // Option 0 in developer mode: destroys the inspector, or creates it.
    void toggleInspector();
    bool saveConfiguration();
    // Tears down in order, leaving the window and the interpreter; every thread is joined.
    void end();

    // True when the path is a folder afterwards; errors other than "not found" throw.
    static bool createDirectory(const std::filesystem::path& path);

    // ApplicationWindow::Listener
    bool wantsEventFilters() override;
    bool filterSdlEvent(SDL_Event* event) override;

    // ApplicationServices: the State's framebuffer renderer (the workload renderer's).
    std::unique_ptr<FramebufferRendererDescriptorSets> createFramebufferRendererDescriptorSets(
        rhi::RenderDevice* device) override;
    std::unique_ptr<FramebufferRenderer> createFramebufferRenderer(RenderWorker* worker,
                                                                   UserConfiguration::GraphicsAPI graphicsAPI,
                                                                   const ShaderLibrary* shaderLibrary) override;

    HostBindings hostBindings;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    AppConfiguration appConfig;
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    bool inspectorOpened = false;
    // How the debug toggle makes the inspector; without a factory F1 opens nothing.
    InspectorServices inspectorServices;
    UserPaths userPaths;
    Seams seams;
    // Built by `setup`, in this order.
    std::unique_ptr<Interpreter> interpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<BufferUploader> drawDataUploaders[6];  // 0 to 2 the State's, 3 to 5 the workload queue's
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    // Null when the window cannot be presented to (no X11 display).
    std::unique_ptr<rhi::RenderSwapChain> swapChain;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<ShaderCache> shaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<PipelineSharedState> sharedState;
    std::unique_ptr<PresentThread> presentThread;
    std::unique_ptr<WorkloadThread> workloadThread;
    std::unique_ptr<WorkloadProcessor> workloadProcessor;
    // Matching and the interpolation passes of the workload thread, with their uploaders.
    std::unique_ptr<FrameInterpolator> frameInterpolator;
    uint32_t threadsAvailable = 1;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
};

} // namespace RO64
