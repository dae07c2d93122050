// The display-list interpreter: it knows which microcode record belongs to the task, and
// feeds every command of an RSP display list, or of a raw RDP command list, to the handler
// that the record's table holds for its command byte.
#pragma once

#include <cstdint>

#include "ro64/hle/gbi/gbi_manager.h"
#include "ro64/hle/workload/task_budget.h"

namespace RO64 {

class State;

class Interpreter {
public:
    // A list that never ends (a microcode record without G_ENDDL, or a list that branches to
    // itself) is cut after this many commands in one walk.
    static constexpr uint64_t CommandBudget = 16u << 20;

    Interpreter();
    // With a database of its own instead of the program's.
    explicit Interpreter(const GBIDatabase& database);
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Called once by the application's set-up; the State holds a pointer back.
    void setState(State* newState) { state = newState; }

    // Picks the record for a task (fromTask) or a G_LOAD_UCODE command. Detection runs only
    // when an address changed; the record's reset runs every time.
    void loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask);
    // Walks the RSP display list at guest offset `startAddress` (`start` points at it).
    // Without a current record the list is skipped. The walk starts with an empty call stack;
    // it also stops when the cursor leaves guest memory, after the command budget, when the
    // task has appended more to the workload than TaskBudget allows (with one line), and when
    // a microcode load inside the list finds no record.
    void processRSPList(uint32_t startAddress, DisplayList* start);
    // Walks raw RDP commands in [start, end); a null end means the end of guest memory. A
    // command cut by `end` is kept and completed from the start of the next list. Stops, with
    // one line, past the task budget.
    void processRDPList(uint32_t startAddress, DisplayList* start, DisplayList* end);

    State* state = nullptr;
    GBIManager gbiManager;
    GBI* currentGBI = nullptr;  // null until a detection succeeds
    // 0: extended commands are off; otherwise the command byte that selects them. It lasts
    // from task to task.
    uint8_t extendedOpcode = 0;
    GBIFunction extendedDispatcher = nullptr;
    uint32_t lastTextAddress = 0;
    uint32_t lastDataAddress = 0;

    // True once the walk under way has appended more to the workload than TaskBudget allows;
    // the first time, one line says so, and the walk stops before its next command. Handlers
    // that append much in one command (the S2DEX backgrounds, strip by strip) ask between
    // their pieces and stop too.
    bool overTaskBudget();

private:
    // Commands between two counts of the task budget.
    static constexpr uint64_t BudgetInterval = 16;

    void startTaskBudget(uint32_t startAddress);

    TaskBudget taskBudget;
    bool budgetPassed = false;
    uint32_t walkAddress = 0;
};

} // namespace RO64
