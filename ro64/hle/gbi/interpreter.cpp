/*
 * Walks guest display lists and passes each command to the handler found by its command byte: RSP
 * lists go through the current microcode's table, raw RDP lists through an RDP command table.
 * loadUCodeGBI must have found a record before an RSP walk does anything; a raw RDP list needs
 * none. Handlers work on the shared State and can move the RSP cursor or load other microcode in
 * mid-walk, so that loop checks both after each command. Both walks stop on the task budget, which
 * startTaskBudget opens and overTaskBudget polls.
 */
#include "ro64/hle/gbi/interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

Interpreter::Interpreter() : Interpreter(builtInGBIDatabase()) {}

Interpreter::Interpreter(const GBIDatabase& database)
    : gbiManager(database), extendedDispatcher(GBIManager::getExtendedDispatcher()) {}

void Interpreter::loadUCodeGBI(uint32_t textAddress, uint32_t dataAddress, bool fromTask) {
    if (!fromTask) {
        // The flush comes before detection and reset, so an open draw call is finished with the
        // state it was built under.
        state->flushDrawCall();
    }
    // Keeps 24 address bits, aligned to 8 bytes: 0x80123456 becomes 0x123450, so different aliases
    // of one place compare equal.
    textAddress &= 0xFFFFF8u;
    dataAddress &= 0xFFFFF8u;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        currentGBI = gbiManager.getGBIForRDRAM(state->rdramBytes(), textAddress, dataAddress);
        if (currentGBI != nullptr) {
            state->rsp->setGBI(*currentGBI);
        }
        // A failed detection is remembered too: the same pair of addresses then leaves currentGBI
        // null without another search.
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI != nullptr) {
        GBI::ResetFunction reset = fromTask ? currentGBI->taskStartReset : currentGBI->ucodeLoadReset;
        if (reset != nullptr) {
            reset(state);
        }
    }
}

void Interpreter::processRSPList(uint32_t startAddress, DisplayList* start) {
    state->displayListTimer.start();
    state->dlStartAddress = startAddress;
    state->dlCounter++;
    state->checkFramebuffers();
    // Every list starts with no open call: a walk that was cut inside a call (at the budget
    // or at the end of memory) leaves nothing for this one to return to.
    state->displayListStack.clear();
    if (currentGBI == nullptr) {
        // No microcode to interpret the list with: it is skipped.
        state->displayListTimer.end();
        return;
    }
    const auto* first = reinterpret_cast<const DisplayList*>(state->rdram);
    // The last position where a whole command still fits.
    const auto* last = reinterpret_cast<const DisplayList*>(state->rdram + state->rdramSize - sizeof(DisplayList));
    uint64_t budget = CommandBudget;
    startTaskBudget(startAddress);
    DisplayList* cursor = start;
    while (cursor != nullptr) {
        if (cursor < first || cursor > last) {
            // The list ran out of guest memory (a record without G_ENDDL, or a bad address).
            break;
        }
        // The test sees the value before the decrement, so exactly CommandBudget commands can run.
        if (budget-- == 0) {
            std::fprintf(stderr, "Display list at 0x%08X stopped after %llu commands.\n", startAddress,
                         static_cast<unsigned long long>(CommandBudget));
            break;
        }
        // The budget is counted every few commands: no command but the backgrounds, which
        // count it themselves, appends more than a few hundred of anything.
        if (budget % BudgetInterval == 0 && overTaskBudget()) {
            break;
        }
        // The extended opcode is tested first and so hides the microcode's own handler for that
        // byte. A byte with no handler is skipped.
        const uint8_t command = cursor->command();
        if (extendedOpcode != 0 && command == extendedOpcode) {
            extendedDispatcher(state, &cursor);
        } else if (GBIFunction handler = currentGBI->table[command]; handler != nullptr) {
            handler(state, &cursor);
        }
        // A microcode load that found no record leaves nothing to read the rest with.
        if (cursor == nullptr || currentGBI == nullptr) {
            break;
        }
        // This step follows jumps too, so a handler that moves the cursor must leave it one
        // command before the next one to run.
        cursor++;
    }
    state->displayListTimer.end();
}

void Interpreter::startTaskBudget(uint32_t startAddress) {
    taskBudget.start(state->writeWorkload(), state->frameCounter);
    budgetPassed = false;
    walkAddress = startAddress;
}

bool Interpreter::overTaskBudget() {
    if (budgetPassed) {
        return true;
    }
    if (taskBudget.within(state->frameCounter)) {
        return false;
    }
    // Asked only when within() could not settle the matter; a null `what` still means that no
    // limit was passed.
    const TaskBudget::Passed passed = taskBudget.exceeded(state->writeWorkload(), state->frameCounter);
    if (passed.what == nullptr) {
        return false;
    }
    std::fprintf(stderr, "Display list at 0x%08X stopped: its task appended more than %llu %s to the frame.\n",
                 walkAddress, static_cast<unsigned long long>(passed.limit), passed.what);
    budgetPassed = true;
    return true;
}

void Interpreter::processRDPList(uint32_t startAddress, DisplayList* start, DisplayList* end) {
    state->displayListTimer.start();
    state->dlStartAddress = startAddress;
    state->dlCounter++;
    state->checkFramebuffers();
    RDP& rdp = *state->rdp;
    const GBI* gbi = rdp.commandGBI != nullptr ? rdp.commandGBI : &gbiManager.getRDPCommandGBI();
    if (end == nullptr) {
        // Rounded down to whole 64-bit words: a size of 0x400004 ends the list at 0x400000.
        end = reinterpret_cast<DisplayList*>(state->rdram + (state->rdramSize & ~size_t(7)));
    }
    // An empty range returns before the held command is touched, so that one keeps waiting for its
    // remaining bytes.
    if (start >= end) {
        state->displayListTimer.end();
        return;
    }
    RDPRawCommandBuffer& split = rdp.rawCommand;
    auto* cursor = reinterpret_cast<uint8_t*>(start);
    auto* const endBytes = reinterpret_cast<uint8_t*>(end);
    // A 176-byte command cut after 40 bytes has held 40 and missing 136. If the next list has only
    // 96 bytes, held becomes 136 and missing 40, and the wait goes on.
    if (split.missing > 0) {
        const uint32_t n = uint32_t(std::min<ptrdiff_t>(endBytes - cursor, split.missing));
        std::memcpy(split.bytes.data() + split.held, cursor, n);
        cursor += n;
        if (n < split.missing) {
            split.held += n;
            split.missing -= n;
            state->displayListTimer.end();
            return;
        }
        auto* buffered = reinterpret_cast<DisplayList*>(split.bytes.data());
        if (GBIFunction handler = gbi->table[buffered->command() & 0x3Fu]; handler != nullptr) {
            DisplayList* copy = buffered;
            handler(state, &copy);
        }
        split.held = 0;
        split.missing = 0;
    }
    startTaskBudget(startAddress);
    for (uint64_t count = 0; cursor < endBytes; count++) {
        if (count % BudgetInterval == 0 && overTaskBudget()) {
            break;
        }
        auto* command = reinterpret_cast<DisplayList*>(cursor);
        // The top two bits are dropped, so 0xE4 and 0x24 select the same entry.
        const uint8_t opcode = command->command() & 0x3Fu;
        uint32_t length = 1;
        if (extendedOpcode != 0 && opcode == extendedOpcode) {
            DisplayList* copy = command;
            extendedDispatcher(state, &copy);
        } else {
            length = rdp.commandLength[opcode];
            const ptrdiff_t available = endBytes - cursor;
            // Tested before the handler runs, so that it gets only whole commands; the tail is
            // copied because the next list may lie elsewhere.
            if (ptrdiff_t(length) * 8 > available) {
                std::memcpy(split.bytes.data(), cursor, size_t(available));
                split.held = uint32_t(available);
                split.missing = length * 8 - uint32_t(available);
                break;
            }
            if (GBIFunction handler = gbi->table[opcode]; handler != nullptr) {
                // The handler moves only a copy of the pointer: the walk advances by the length
                // table, even over commands without a handler.
                DisplayList* copy = command;
                handler(state, &copy);
            }
        }
        cursor += length * 8;
    }
    state->displayListTimer.end();
}

} // namespace RO64
