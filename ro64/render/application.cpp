/*
 * Builds the renderer for a host program, feeds it the game's display lists and screen updates,
 * and takes it down again. The constructor settles configuration and paths; setup then creates the
 * device, workers, shaders, caches, queues and threads in order of dependence and hands them to
 * each other as raw pointers, while the application keeps ownership. After that,
 * processDisplayLists and updateScreen pass the host's calls to the interpreter and the state.
 * Configuration reaches the threads through the shared state. The destructor calls end, which
 * stops the threads before it releases what they use.
 */
#include "ro64/render/application.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "ro64/common/system/dynamic_libraries.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/render/render_device_choice.h"
#include "ro64/render/render_hooks.h"
#include "ro64/render/setup_parameters.h"
#include "ro64/render/state_framebuffer_renderer.h"
#include "ro64/render/vertex_passes.h"
#include "ro64/render/workload_framebuffer_renderer.h"
#include "ro64/shaders/raster_shader_builder.h"
#include "ro64/shaders/multisampling_state.h"

namespace RO64 {

namespace {

// A register that the host did not bind reads as 0.
uint32_t readRegister(const uint32_t* reg, uint32_t mask = 0xFFFFFFFFu) { return reg != nullptr ? *reg & mask : 0; }

} // namespace

// Copies the host's registers in the fixed order of viRegisters. The masks cut some of them to the
// bits in use: an origin of 0x80200000 becomes 0x200000, a plain offset without the segment bits.
VIRegisterSnapshot Application::HostBindings::readVIRegisters() const {
    VIRegisterSnapshot vi;
    vi.status = readRegister(viRegisters[0]);
    vi.origin = readRegister(viRegisters[1], 0xFFFFFF);
    vi.width = readRegister(viRegisters[2], 0xFFF);
    vi.intr = readRegister(viRegisters[3], 0x3FF);
    vi.current = readRegister(viRegisters[4], 0x3FF);
    vi.burst = readRegister(viRegisters[5]);
    vi.vSync = readRegister(viRegisters[6], 0x3FF);
    vi.hSync = readRegister(viRegisters[7]);
    vi.leap = readRegister(viRegisters[8]);
    vi.hStart = readRegister(viRegisters[9]);
    vi.vStart = readRegister(viRegisters[10]);
    vi.vBurst = readRegister(viRegisters[11]);
    vi.xScale = readRegister(viRegisters[12]);
    vi.yScale = readRegister(viRegisters[13]);
    return vi;
}

Application::Application(const HostBindings& bindings, const AppConfiguration& configuration)
    : Application(bindings, configuration, Seams()) {}

Application::Application(const HostBindings& bindings, const AppConfiguration& configuration, Seams testSeams)
    : hostBindings(bindings), appConfig(configuration), seams(std::move(testSeams)) {
    // Tests can put in their own factory; without one the real render interface is created.
    if (!seams.renderInterfaceFactory) {
        seams.renderInterfaceFactory = createRenderInterface;
    }
    // hardware_concurrency may return 0 when the count is unknown, and the thread counts in setup
    // are derived from this value.
    threadsAvailable = std::max(1u, std::thread::hardware_concurrency());
    if (appConfig.useAppDataPath) {
        appConfig.appDataPath = getAppDataPath(appConfig.appId);
    }
    userPaths.setup(appConfig.appDataPath);
    if (!userPaths.isEmpty()) {
        createDirectory(userPaths.baseFolder);
    }
}

Application::~Application() { end(); }

// True when the folder exists on return, whether it was there before or was made here, parents
// included. A lookup error other than a missing path throws; a failure to create only returns
// false.
bool Application::createDirectory(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return true;
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("createDirectory", path, error);
    }
    std::filesystem::create_directories(path, error);
    // The result of create_directories is not used, as it is also false when the folder already
    // exists. The second lookup decides.
    return !error && std::filesystem::is_directory(path, error);
}

// Writes userConfig over the old file. Returns false without touching the disk when the
// configuration file is turned off or there is no user path; the folder is made again if it has
// gone since the constructor ran.
bool Application::saveConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty() || !createDirectory(userPaths.baseFolder)) {
        return false;
    }
    std::ofstream stream(userPaths.configurationPath, std::ios::trunc);
    return stream.is_open() && userConfig.write(stream);
}

// Creates everything in order of dependence and returns at the first part that fails. What was
// built by then stays in the members, and end copes with the ones that are still null.
SetupResult Application::setup() {
    if (!loadDynamicLibraries()) {
        std::fprintf(stderr, "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's "
                             "DLL.\n");
        return SetupResult::DynamicLibrariesFailed;
    }

    if (!appConfig.useConfigurationFile || userPaths.isEmpty()) {
        saveConfiguration();
    } else {
        std::ifstream stream(userPaths.configurationPath);
        if (stream.is_open()) {
            const bool read = userConfig.read(stream);
            // Values are checked even after a failed read, so that what is written back below is
            // valid.
            userConfig.validate();
            // The file must be closed before saveConfiguration opens the same path for writing and
            // truncates it.
            stream.close();
            if (!read) {
                saveConfiguration();
            }
        } else {
            saveConfiguration();
        }
    }

    interpreter = std::make_unique<Interpreter>();
    state = std::make_unique<State>(hostBindings.rdram, hostBindings.rdramSize, hostBindings.miInterrupt,
                                    hostBindings.checkInterrupts);
    // The interpreter and the state are linked here, but the state gets the device, queues and
    // caches only at the end of setup, when they exist.
    interpreter->setState(state.get());

    appWindow = std::make_unique<ApplicationWindow>();
    if (hostBindings.window != nullptr) {
        appWindow->setup(hostBindings.window, this);
    } else {
        appWindow->createWindow("RO64", this);
    }
    // Has to run before the refresh rate is copied to the shared state further down.
    appWindow->detectRefreshRate();

    RenderDeviceChoice choice = chooseRenderDevice(userConfig, seams.renderInterfaceFactory);
    // The choice is moved into the members before its result is looked at, so a device that was
    // made is owned by the application even when setup stops here.
    graphicsAPI = choice.graphicsAPI;
    renderInterface = std::move(choice.renderInterface);
    device = std::move(choice.device);
    if (choice.result != SetupResult::Success) {
        return choice.result;
    }
    const rhi::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    // The device's preference holds only for the automatic setting; any other setting decides by
    // itself, and only High turns HDR on. The colour format of the render targets and the shader
    // library both depend on this value.
    bool usesHDR = capabilities.preferHDR;
    if (userConfig.internalColorFormat != UserConfiguration::InternalColorFormat::Automatic) {
        usesHDR = userConfig.internalColorFormat == UserConfiguration::InternalColorFormat::High;
    }

    // Hooks get the bare interface and device before any worker or uploader is made from them. The
    // uploaders follow at once, and end takes their presence as the sign that this point was
    // passed.
    if (RenderHookInit init = getRenderHookInit()) {
        init(renderInterface.get(), device.get());
    }

    // The uploaders are split by user: 0 to 2 go to the state, 3 to 5 to the workload processor,
    // and the frame interpolator shares number 4.
    for (auto& uploader : drawDataUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    using QueueType = rhi::RenderCommandListType;
    framebufferGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", QueueType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", QueueType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", QueueType::COPY);
    workloadGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", QueueType::DIRECT);
    presentGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", QueueType::DIRECT);
    for (RenderWorker* worker : {framebufferGraphicsWorker.get(), textureDirectWorker.get(), textureCopyWorker.get(),
                                 workloadGraphicsWorker.get(), presentGraphicsWorker.get()}) {
        // Later parts use the workers without asking again, so one invalid worker ends setup.
        if (!worker->valid()) {
            std::fprintf(stderr, "Unable to create the \"%s\" worker.\n", worker->name.c_str());
            return SetupResult::GraphicsDeviceFailed;
        }
    }

    const rhi::RenderSwapChainDesc swapChainDesc =
        swapChainDescFor(appWindow->getRenderWindow(), userConfig, capabilities, graphicsAPI);
    // Without a factory and without a display in the window description the swap chain stays null.
    // Setup still goes on: the present thread and the state receive the null pointer, the size is
    // not published and the inspector cannot open.
    if (seams.swapChainFactory) {
        swapChain = seams.swapChainFactory(device.get(), presentGraphicsWorker->commandQueue.get(), swapChainDesc);
    } else if (swapChainDesc.window.display != nullptr) {
        swapChain = presentGraphicsWorker->commandQueue->createSwapChain(swapChainDesc);
    }

    // Must come before the sample count is read below, since it may change the antialiasing
    // setting in userConfig to one that both the colour and the depth format support.
    disableUnsupportedAntialiasing(userConfig,
                                   device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR)),
                                   device->getSampleCountsSupported(RenderTarget::depthBufferFormat()));
    // This one value goes to the shader library, the shader cache and the render target manager,
    // which have to agree on the sample count.
    const MultisamplingState multisampling(userConfig.msaaSampleCount(), capabilities.sampleLocations);

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, choice.usesHardwareResolve);
    // The library names each member the device refused.
    if (!shaderLibrary->setupCommonShaders(renderInterface.get(), device.get()) ||
        !shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling)) {
        std::fprintf(stderr, "Unable to create the shader library.\n");
        return SetupResult::GraphicsDeviceFailed;
    }

    // Divides the available threads between shader compilation, the ubershader and texture
    // streaming.
    const SetupThreadCounts threads = setupThreadCounts(threadsAvailable);
    shaderCache = std::make_unique<ShaderCache>(threads.shader, threads.ubershader,
                                                seams.shaderBuilderFactory ? seams.shaderBuilderFactory()
                                                                           : std::make_unique<RasterShaderBuilder>());
    shaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                       multisampling);

    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                  threads.textureStream, shaderLibrary.get());
    if (!textureCache->valid()) {
        std::fprintf(stderr, "Unable to create the texture cache.\n");
        return SetupResult::GraphicsDeviceFailed;
    }
    // The limit follows from the device's dedicated video memory.
    textureCache->setMemoryLimit(textureMemoryLimit(device->getDescription().dedicatedVideoMemory));

    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedState = std::make_unique<PipelineSharedState>();
    sharedState->renderToRAMWatcher =
        std::make_unique<SubmissionWatcher>(framebufferGraphicsWorker.get(), "RO64 RAM Frame");

    // Published only now, after the antialiasing setting was adjusted to the device, and before
    // the threads that read it are set up.
    sharedState->setUserConfig(userConfig, false);
    sharedState->setEmulatorConfig(emulatorConfig);
    sharedState->setEnhancementConfig(enhancementConfig);
    if (swapChain != nullptr) {
        sharedState->setSwapChainSize(swapChain->getWidth(), swapChain->getHeight());
    }
    {
        // displayRefreshRate is written directly and not through a setter, so the lock is taken
        // here.
        std::lock_guard lock(sharedState->configurationMutex);
        sharedState->displayRefreshRate = appWindow->getRefreshRate();
    }
    sharedState->renderTargetManager.setMultisampling(multisampling);
    sharedState->renderTargetManager.setUsesHDR(usesHDR);

    // The second of the workload queue's draw-data uploaders carries the deltas of vertex
    // animation.
    frameInterpolator =
        std::make_unique<FrameInterpolator>(device.get(), workloadGraphicsWorker.get(), drawDataUploaders[4].get());
    // A replacement from the seams is given to both the processor and the workload thread, so that
    // the two work with the same object.
    FrameInterpolationHooks* interpolation =
        seams.interpolation != nullptr ? seams.interpolation : frameInterpolator.get();
    workloadThread = std::make_unique<WorkloadThread>();
    WorkloadProcessor::Setup processorSetup;
    processorSetup.device = device.get();
    processorSetup.worker = workloadGraphicsWorker.get();
    for (uint32_t i = 0; i < 3; i++) {
        processorSetup.drawDataUploaders[i] = drawDataUploaders[3 + i].get();
    }
    processorSetup.sharedState = sharedState.get();
    processorSetup.shaderCache = shaderCache.get();
    processorSetup.textureCache = textureCache.get();
    processorSetup.shaderLibrary = shaderLibrary.get();
    // The processor gets the address of the ring's array itself, so the queue must outlive it; end
    // resets them in that order.
    processorSetup.workloads = &workloadQueue->workloads;
    processorSetup.thread = workloadThread.get();
    processorSetup.interpolation = interpolation;
    workloadProcessor = std::make_unique<WorkloadProcessor>(processorSetup);
    WorkloadThread::Setup workloadSetup;
    workloadSetup.workloadQueue = workloadQueue.get();
    workloadSetup.presentQueue = presentQueue.get();
    workloadSetup.sharedState = sharedState.get();
    workloadSetup.renderer = workloadProcessor.get();
    workloadSetup.interpolation = interpolation;
    workloadSetup.clock = seams.workloadClock;
    // A device of type CPU renders on the processor itself, so extra work in idle time would
    // compete with the frames.
    workloadSetup.idleWorkUseful = device->getDescription().type != rhi::RenderDeviceType::CPU;
    workloadThread->setup(workloadSetup);

    presentThread = std::make_unique<PresentThread>();
    PresentThread::Setup presentSetup;
    presentSetup.appWindow = appWindow.get();
    presentSetup.device = device.get();
    presentSetup.swapChain = swapChain.get();
    presentSetup.presentGraphicsWorker = presentGraphicsWorker.get();
    presentSetup.workloadQueue = workloadQueue.get();
    presentSetup.presentQueue = presentQueue.get();
    presentSetup.sharedState = sharedState.get();
    presentSetup.shaderLibrary = shaderLibrary.get();
    presentSetup.graphicsAPI = graphicsAPI;
    presentSetup.clock = seams.presentClock;
    presentThread->setup(presentSetup);

    // The state gets plain pointers to nearly everything made above, among them the configurations
    // and timers that are members of the application. That is why end destroys the state first.
    StateExternal external;
    external.application = this;
    external.appWindow = appWindow.get();
    external.interpreter = interpreter.get();
    external.device = device.get();
    external.swapChain = swapChain.get();
    external.worker = framebufferGraphicsWorker.get();
    external.shaderLibrary = shaderLibrary.get();
    external.drawDataUploader = drawDataUploaders[0].get();
    external.drawBufferUploader = drawDataUploaders[1].get();
    external.textureReferenceUploader = drawDataUploaders[2].get();
    external.workloadQueue = workloadQueue.get();
    external.presentQueue = presentQueue.get();
    external.sharedState = sharedState.get();
    external.shaderCache = shaderCache.get();
    external.textureCache = textureCache.get();
    external.replacementLookup = textureCache.get();
    external.emulatorConfig = &emulatorConfig;
    external.enhancementConfig = &enhancementConfig;
    external.userConfig = &userConfig;
    external.displayListAPITimer = &displayListTimer;
    external.screenUpdateAPITimer = &screenUpdateTimer;
    external.graphicsAPI = graphicsAPI;
    state->setup(external);
    state->rdp->setCommandGBI();
    return SetupResult::Success;
}

// Runs one task to its end on the calling thread. An HLE task is an RSP list and is answered with
// an SP interrupt; otherwise it is a raw RDP list. Both addresses are byte offsets into rdram.
void Application::processDisplayLists(uint8_t* rdram, uint32_t startAddress, uint32_t endAddress, bool isHLE) {
    if (state->debugger.paused) {
        // The game keeps running on the frozen frame.
        state->raiseDPInterrupt();
        // The list is skipped, but the interrupts a finished task would raise are still sent, or
        // the game would wait for them forever.
        if (isHLE) {
            state->raiseSPInterrupt();
        }
        return;
    }
    auto* start = reinterpret_cast<DisplayList*>(rdram + startAddress);
    if (isHLE) {
        interpreter->processRSPList(startAddress, start);
        displayListTimer.endLog();
        state->raiseSPInterrupt();
    } else {
        // An end address of 0 means that no end is given and is passed on as null, not as the
        // start of rdram.
        interpreter->processRDPList(startAddress, start,
                                    endAddress == 0 ? nullptr : reinterpret_cast<DisplayList*>(rdram + endAddress));
    }
    // A changed configuration is written to disk only once the shared state reports it as applied.
    // Until then the flag stays set, and the next list looks again.
    if (state->configurationSavePending) {
        bool applied = false;
        {
            // Held only to read the flag, so that no file is written under the lock.
            std::lock_guard lock(sharedState->configurationMutex);
            applied = sharedState->userConfigApplied;
        }
        if (applied) {
            saveConfiguration();
            state->configurationSavePending = false;
        }
    }
}

// Takes the register values at the moment of the call, so later writes by the game do not affect
// this update.
void Application::updateScreen() {
    appWindow->installSdlEventFilter();
    screenUpdateTimer.endLog();
    state->updateScreen(hostBindings.readVIRegisters(), false);
}

void Application::updateUserConfig(bool resetTargets) { sharedState->setUserConfig(userConfig, resetTargets); }

// Applies a new sample count while the renderer is running. It first drains all work, then
// rebuilds the shaders, drops the render targets and lets the users of both start afresh. Without
// support for sample locations it does nothing.
void Application::updateMultisampling() {
    if (!device->getCapabilities().sampleLocations) {
        return;
    }
    // Work is finished in the direction it flows: render-to-RAM, workloads, then presents. The
    // idle waits after that make sure neither thread is still inside an item, since the shaders
    // and targets replaced below may be in use until then.
    state->finishRenderToRAM(true);
    workloadQueue->waitForProcessed(state->workloadCounter);
    presentQueue->waitForPresented(state->presentCounter);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    const MultisamplingState multisampling(userConfig.msaaSampleCount(), device->getCapabilities().sampleLocations);
    if (shaderCache != nullptr) {
        // Compilations under way still refer to the old multisampling, so they end before the
        // specialized shaders are cleared.
        shaderCache->waitForEmpty();
        shaderCache->clearSpecialized();
    }
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    if (shaderCache != nullptr) {
        // Runs after the library has its new shaders, because the cache is set up from that
        // library.
        shaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                           multisampling);
    }
    {
        // Everything was drained, so the remaining records are marked complete, and the
        // notification below wakes whoever waits for one.
        std::lock_guard lock(sharedState->interpolationMutex);
        for (InterpolationRecord& record : sharedState->interpolationRecords) {
            record.complete = true;
        }
    }
    sharedState->interpolationCondition.notify_all();
    // The old targets have the old sample count and must go before the new one is set; the
    // processor and the state then drop or renew what they built on them.
    sharedState->renderTargetManager.destroyAll();
    sharedState->renderTargetManager.setMultisampling(multisampling);
    workloadProcessor->resetRenderTargets();
    state->updateMultisampling();
    if (shaderCache != nullptr && shaderCache->ubershader() != nullptr) {
        // Returns only when the ubershader's pipelines for the new sample count are ready.
        shaderCache->ubershader()->waitForPipelines();
    }
}

void Application::toggleDebugOption(int32_t option) {
    // Setup creates the present queue after the texture cache and the workload queue, so this one
    // test covers the objects of options 1 to 3. Option 0 makes its own checks in toggleInspector.
    if (option != 0 && presentQueue == nullptr) {
        return;  // not set up
    }
    switch (option) {
    case 0:
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
            std::fflush(stdout);
            break;
        }
        toggleInspector();
        break;
    case 1:
        workloadQueue->debugFlag.exchange(!workloadQueue->debugFlag);
        break;
    case 2:
        presentQueue->forceRAMOutput.exchange(!presentQueue->forceRAMOutput);
        break;
    case 3:
        textureCache->textureMap.replacementMapEnabled = !textureCache->textureMap.replacementMapEnabled;
        break;
    default:
        break;
    }
}

// Closes the inspector if it is open, otherwise creates one through inspectorServices. Creation
// may fail, and the inspector then stays closed.
void Application::toggleInspector() {
    // Without a swap chain there is nothing to draw the GUI into.
    if (presentThread == nullptr || swapChain == nullptr || !inspectorServices.create) {
        return;
    }
    // The present thread holds the inspector, and filterSdlEvent uses it under the same mutex, so
    // it must not be destroyed or replaced without the lock.
    std::lock_guard lock(presentThread->inspectorMutex);
    if (presentThread->inspector != nullptr) {
        presentThread->inspector.reset();
        return;
    }
    presentThread->inspector =
        inspectorServices.create(device.get(), swapChain.get(), graphicsAPI, appWindow->getSdlWindow());
    if (presentThread->inspector == nullptr) {
        return;
    }
    if (!userPaths.isEmpty()) {
        presentThread->inspector->setIniFilename(userPaths.imguiIniPath);
    }
    inspectorOpened = true;
}

bool Application::wantsEventFilters() { return userConfig.developerMode; }

// Returns true when the event was used up here. An open inspector is asked first, so a key that it
// takes does not also toggle a debug option.
bool Application::filterSdlEvent(SDL_Event* event) {
    if (!userConfig.developerMode || presentThread == nullptr || state == nullptr) {
        return false;
    }
    // While a file dialog is open, neither the inspector nor the function keys react.
    if (inspectorServices.fileDialogOpen && inspectorServices.fileDialogOpen()) {
        return false;
    }
    {
        // The scope ends the lock before the key handling below, because F1 leads to
        // toggleInspector, which takes the same mutex.
        std::lock_guard lock(presentThread->inspectorMutex);
        if (presentThread->inspector != nullptr && presentThread->inspector->handleSdlEvent(*event)) {
            return true;
        }
    }
    if (event->type == SDL_KEYDOWN) {
        const int32_t scancode = event->key.keysym.scancode;
        if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F4) {
            // The scancodes of F1 to F4 follow one another, so the difference is the option: F1
            // gives 0 and F4 gives 3.
            toggleDebugOption(scancode - SDL_SCANCODE_F1);
            return true;
        }
    }
    return false;
}

std::unique_ptr<FramebufferRendererDescriptorSets> Application::createFramebufferRendererDescriptorSets(
    rhi::RenderDevice* renderDevice) {
    return std::make_unique<FramebufferRendererPassSets>(renderDevice);
}

// The graphics API is not needed for the choice and has no name here. A missing worker or shader
// library gives null.
std::unique_ptr<FramebufferRenderer> Application::createFramebufferRenderer(RenderWorker* worker,
                                                                             UserConfiguration::GraphicsAPI,
                                                                             const ShaderLibrary* shaderLibrary) {
    if (worker == nullptr || shaderLibrary == nullptr) {
        return nullptr;
    }
    return std::make_unique<StateFramebufferRenderer>(worker, shaderLibrary);
}

// Can run after a setup that stopped early and more than once, since resets of null members do
// nothing and the threads are tested first.
void Application::end() {
    state.reset();
    // Both threads stop before either ring goes. Each may wait on the other, so the workload
    // thread's waits are released before the present thread is joined.
    if (workloadThread != nullptr) {
        workloadThread->requestStop();
    }
    if (presentThread != nullptr) {
        presentThread->stop();
    }
    // The thread goes before the processor it calls, and the processor before the interpolator it
    // points to. Only then can the ring go, with the workloads' GPU buffers.
    workloadThread.reset();
    workloadProcessor.reset();
    frameInterpolator.reset();
    workloadQueue.reset();
    presentThread.reset();
    presentQueue.reset();
    // Worked out before the uploaders are reset, as they show that setup got past the init hook.
    // The deinit hook therefore runs only after that point, while the device still exists, and not
    // again on a second call.
    const bool wasSetUp = device != nullptr && drawDataUploaders[0] != nullptr;
    if (RenderHookDeinit deinit = getRenderHookDeinit(); deinit != nullptr && wasSetUp) {
        deinit();
    }
    for (auto& uploader : drawDataUploaders) {
        uploader.reset();
    }
    // From here on users go before what they use: the shared state with its watcher and the caches
    // before the workers, and the swap chain before the present worker whose queue created it.
    sharedState.reset();
    shaderCache.reset();
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    // The device is released after all that was made from it, and the interface that supplied it
    // comes last.
    device.reset();
    renderInterface.reset();
}

} // namespace RO64
