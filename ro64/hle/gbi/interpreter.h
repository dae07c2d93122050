// The display-list interpreter's state: the microcode records, the record of the task's
// microcode, the extended-command switch and the microcode addresses last detected.
#pragma once

#include <cstdint>

#include "ro64/hle/gbi/gbi_manager.h"

namespace RO64 {

class State;

class Interpreter {
public:
    Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Called once by the application's set-up; the State holds a pointer back.
    void setState(State* newState) { state = newState; }

    State* state = nullptr;
    GBIManager gbiManager;
    GBI* currentGBI = nullptr;  // null until a detection succeeds
    // 0: extended commands are off; otherwise the command byte that selects them. It lasts
    // from task to task until the end of the frame.
    uint8_t extendedOpcode = 0;
    GBIFunction extendedDispatcher = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;
};

} // namespace RO64
