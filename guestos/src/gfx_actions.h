// The queues that feed the Gfx Thread and the SP Task Thread. Both exist from process
// start and are never destroyed; their threads start with the game.
#pragma once

#include <cstdint>
#include <variant>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "guestos/src/renderer_context.h"
#include "guestos/src/short_spin_queue.h"
#include "guestos/src/vi_state.h"

struct OSTask;

namespace guestos {

// A copy of a graphics task record.
struct SpTaskAction {
    renderer::TaskRecordCopy task;
};

// The VI registers that one retrace presents.
struct ScreenUpdateAction {
    ViRegisters registers;
};

// A frame shown before the game starts.
struct DummyWorkloadAction {
    uint32_t framebuffer;
};

using GfxAction = std::variant<SpTaskAction, ScreenUpdateAction, DummyWorkloadAction>;

// The Gfx Thread wakes every millisecond even when nothing comes.
using GfxActionQueue = ShortSpinQueue<GfxAction>;

// Producers: the guest thread that submits graphics tasks, and the VI Thread.
GfxActionQueue& gfx_actions();

// Non-graphics tasks, as pointers to their records in guest memory (not copies).
moodycamel::BlockingConcurrentQueue<const OSTask*>& sp_tasks();

} // namespace guestos
