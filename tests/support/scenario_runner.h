// Runs the synthetic game module's scheduler scenarios: opens the module, fills the
// function table, boots a scenario from the calling thread (which plays the Game Start
// Thread) and reads the trace the guest threads leave in guest memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kestrune/game_module_api.h>

#include "tests/support/test_rdram.h"

namespace test_support {

// Opens the module at `path` with RTLD_NOW; null (with a test failure) when it cannot.
const GameModuleApi* open_game_module(const char* path);

class ScenarioRunner {
public:
    // Opens the module and fills the function table from it.
    explicit ScenarioRunner(const char* module_path);

    TestRdram& rdram() { return *rdram_; }
    bool loaded() const { return api_ != nullptr; }

    // Calls the module's boot function with the scenario number.
    void boot(uint32_t scenario);
    // Waits until the guest word is non-zero; false after `seconds`.
    bool wait_for_word(uint32_t address, int seconds = 20);
    void set_word(uint32_t address, uint32_t value);
    // The trace entries as text ("num " entries carry the number that follows).
    std::vector<std::string> trace();

private:
    // Never released: guest threads keep running on it until the process ends.
    TestRdram* rdram_ = new TestRdram();
    const GameModuleApi* api_ = nullptr;
};

// Names of this process's threads, from /proc/self/task.
std::vector<std::string> process_thread_names();

} // namespace test_support
