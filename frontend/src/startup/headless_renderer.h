// A renderer context that accepts every display list and draws nothing, so that the game
// runs without a renderer until the renderer integration registers its own factory.
#pragma once

#include "guestos/src/callbacks.h"

// RendererCallbacks::create_render_context: a context that is valid and does nothing.
void create_headless_renderer_context(std::unique_ptr<guestos::renderer::RendererContext>& out, uint8_t* rdram,
                                      guestos::WindowHandle window, bool developer_mode);
