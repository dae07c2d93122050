#include "ro64/render/render_hooks.h"

namespace RO64 {

namespace {

// Plain globals: they are registered before set-up and read only while the renderer runs.
RenderHookInit hookInit = nullptr;
RenderHookDraw hookDraw = nullptr;
RenderHookDeinit hookDeinit = nullptr;

} // namespace

void setRenderHooks(RenderHookInit init, RenderHookDraw draw, RenderHookDeinit deinit) {
    hookInit = init;
    hookDraw = draw;
    hookDeinit = deinit;
}

RenderHookInit getRenderHookInit() { return hookInit; }
RenderHookDraw getRenderHookDraw() { return hookDraw; }
RenderHookDeinit getRenderHookDeinit() { return hookDeinit; }

} // namespace RO64
