// The application's shared objects that the display-list state reaches, handed to it at
// set-up. The State owns none of them.
#pragma once

#include "ro64/common/config/user_configuration.h"

namespace rhi {
struct RenderDevice;
struct RenderSwapChain;
}

namespace RO64 {

class ApplicationServices;
class ApplicationWindow;
class FrameTextureCache;
class BufferUploader;
class Interpreter;
class PipelineSharedState;
class PresentQueue;
class ProfilingTimer;
class RenderWorker;
class ShaderCache;
class ShaderLibrary;
class TextureReplacementLookup;
class WorkloadQueue;
struct EmulatorConfiguration;
struct EnhancementConfiguration;

struct StateExternal {
    ApplicationServices* application = nullptr;
    ApplicationWindow* appWindow = nullptr;
    Interpreter* interpreter = nullptr;
    rhi::RenderDevice* device = nullptr;
    rhi::RenderSwapChain* swapChain = nullptr;
    RenderWorker* worker = nullptr;  // "Framebuffer Graphics"
    ShaderLibrary* shaderLibrary = nullptr;
    BufferUploader* drawDataUploader = nullptr;
    BufferUploader* drawBufferUploader = nullptr;
    BufferUploader* textureReferenceUploader = nullptr;
    WorkloadQueue* workloadQueue = nullptr;
    PresentQueue* presentQueue = nullptr;
    PipelineSharedState* sharedState = nullptr;
    ShaderCache* shaderCache = nullptr;
    FrameTextureCache* textureCache = nullptr;
    // The texture cache again, as the background commands ask it; without one nothing is
    // replaced.
    TextureReplacementLookup* replacementLookup = nullptr;
    EmulatorConfiguration* emulatorConfig = nullptr;
    EnhancementConfiguration* enhancementConfig = nullptr;
    UserConfiguration* userConfig = nullptr;
    // The Application's timers of its display-list and screen-update calls.
    ProfilingTimer* displayListAPITimer = nullptr;
    ProfilingTimer* screenUpdateAPITimer = nullptr;
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
};

} // namespace RO64
