// RSP task submission: graphics tasks to the Gfx Thread, all others to the SP Task Thread.
#include <cstring>

#include "guestos/src/events.h"
#include "guestos/src/gfx_actions.h"
#include "guestos/src/rdram.h"

namespace guestos {

namespace {
constexpr uint32_t kGraphicsTask = 1;
} // namespace

GfxActionQueue& gfx_actions() {
    static auto* queue = new GfxActionQueue();
    return *queue;
}

moodycamel::BlockingConcurrentQueue<const OSTask*>& sp_tasks() {
    static auto* queue = new moodycamel::BlockingConcurrentQueue<const OSTask*>();
    return *queue;
}

void submit_rsp_task(uint8_t* rdram, uint32_t task) {
    const uint8_t* record = rdram_pointer(rdram, task);
    if (load_u32(rdram, task) == kGraphicsTask) {
        SpTaskAction action;
        std::memcpy(action.task.words, record, sizeof(action.task.words));
        gfx_actions().enqueue(GfxAction{action});
    } else {
        sp_tasks().enqueue(reinterpret_cast<const OSTask*>(record));
    }
}

} // namespace guestos
