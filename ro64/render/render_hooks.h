// The hooks through which a component outside the renderer draws into every presented frame
// with the renderer's own device: one set per process, registered before the renderer is set
// up and left alone while it runs.
#pragma once

#include "rhi/render_interface.h"

namespace RO64 {

// Right after the device is chosen, before the workers, the swap chain and the shader library.
using RenderHookInit = void (*)(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device);
// Once per presented frame on the present thread: the list is open, the swap-chain texture is
// in the colour-write layout, and the VI image has been recorded into the framebuffer.
using RenderHookDraw = void (*)(rhi::RenderCommandList* commandList, rhi::RenderFramebuffer* framebuffer);
// After both queues stopped, before anything they drew with is destroyed.
using RenderHookDeinit = void (*)();

// Replaces all three at once; any of them may be null.
void setRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit);
RenderHookInit getRenderHookInit();
RenderHookDraw getRenderHookDraw();
RenderHookDeinit getRenderHookDeinit();

} // namespace RO64
