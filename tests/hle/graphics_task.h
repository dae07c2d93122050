// The renderer context's call sequence for one graphics task: the RSP reset, the microcode
// detection with the task's addresses masked to 26 bits, the walk of the task's list and the
// SP interrupt.
#pragma once

#include <cstdint>

#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace hle_test {

// Words of a task record as RDRAM holds it.
constexpr uint32_t TaskMicrocode = 4;
constexpr uint32_t TaskMicrocodeData = 6;
constexpr uint32_t TaskData = 12;
constexpr uint32_t TaskAddressMask = 0x3FFFFFF;

inline void runGraphicsTask(RO64::State& state, RO64::Interpreter& interpreter, const uint32_t task[16]) {
    state.rsp->reset();
    interpreter.loadUCodeGBI(task[TaskMicrocode] & TaskAddressMask, task[TaskMicrocodeData] & TaskAddressMask, true);
    const uint32_t start = task[TaskData] & TaskAddressMask;
    if (state.fromRDRAM(start, sizeof(RO64::DisplayList)) != nullptr) {
        interpreter.processRSPList(start, reinterpret_cast<RO64::DisplayList*>(state.rdram + start));
    }
    state.raiseSPInterrupt();
}

} // namespace hle_test
