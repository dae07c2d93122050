// What the display-list state needs of the renderer parts that sit above it: the frame
// pipeline makes the framebuffer renderer that renders to RAM, and the tools draw the Game
// editor. The State sees them only through these interfaces.
#pragma once

#include <memory>

#include "ro64/common/config/user_configuration.h"

namespace rhi {
struct RenderDevice;
}

namespace RO64 {

class RenderWorker;
class ShaderLibrary;
class State;

// Renders a workload's framebuffer pairs on the State's own worker for the render-to-RAM path.
class FramebufferRenderer {
public:
    virtual ~FramebufferRenderer() = default;
    // Drops every GPU resource that depends on the multisampling.
    virtual void resetResources() = 0;
};

// The framebuffer renderer's descriptor sets, made once per set-up.
class FramebufferRendererDescriptorSets {
public:
    virtual ~FramebufferRendererDescriptorSets() = default;
};

// The application, as the State's set-up reaches it.
class ApplicationServices {
public:
    virtual ~ApplicationServices() = default;
    virtual std::unique_ptr<FramebufferRendererDescriptorSets> createFramebufferRendererDescriptorSets(
        rhi::RenderDevice* device) = 0;
    virtual std::unique_ptr<FramebufferRenderer> createFramebufferRenderer(
        RenderWorker* worker, UserConfiguration::GraphicsAPI graphicsAPI, const ShaderLibrary* shaderLibrary) = 0;
};

// The Game editor window, drawn from the State at the full sync and at screen updates while
// the game is paused, in developer mode.
class StateInspector {
public:
    virtual ~StateInspector() = default;
    virtual void inspect(State& state) = 0;
};

} // namespace RO64
