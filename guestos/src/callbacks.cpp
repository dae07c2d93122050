/*
 * Keeps the registered callback groups in file-level records that the rest of the runtime reads
 * through the accessors. The records have no lock, so set_callbacks has to finish before other
 * threads start reading them.
 */
#include "guestos/src/callbacks.h"

namespace guestos {

namespace {
RspCallbacks g_rsp;
RendererCallbacks g_renderer;
AudioCallbacks g_audio;
InputCallbacks g_input;
EventsCallbacks g_events;
ErrorCallbacks g_error;
ThreadsCallbacks g_threads;
} // namespace

void set_callbacks(const RspCallbacks& rsp, const RendererCallbacks& renderer, const AudioCallbacks& audio,
                   const InputCallbacks& input, const GfxCallbacks& gfx, const EventsCallbacks& events,
                   const ErrorCallbacks& error, const ThreadsCallbacks& threads) {
    (void)gfx;
    g_rsp = rsp;
    g_renderer = renderer;
    g_audio = audio;
    g_input = input;
    g_events = events;
    g_error = error;
    g_threads = threads;
}

// The accessors return references to the records themselves, not copies, and an entry that was not
// registered reads as null.
const RspCallbacks& rsp_callbacks() { return g_rsp; }
const RendererCallbacks& renderer_callbacks() { return g_renderer; }
const AudioCallbacks& audio_callbacks() { return g_audio; }
const InputCallbacks& input_callbacks() { return g_input; }
const EventsCallbacks& events_callbacks() { return g_events; }
const ErrorCallbacks& error_callbacks() { return g_error; }
const ThreadsCallbacks& threads_callbacks() { return g_threads; }

void rsp_init() {
    // The init entry is optional, unlike run_task, which is called without a null check.
    if (g_rsp.init != nullptr) {
        g_rsp.init();
    }
}

bool rsp_run_task(uint8_t* rdram, const OSTask* task) {
    return g_rsp.run_task(rdram, task);
}

} // namespace guestos
