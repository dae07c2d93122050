/*
 * Loads a game module, fills the function table from it, and then deals with the guest threads
 * only through words in guest memory. A test constructs the runner, checks loaded(), boots a
 * scenario, waits for a word the guest sets, and only then reads the trace.
 */
#include "tests/support/scenario_runner.h"

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "guestos/src/function_table.h"
#include "guestos/src/guest_call.h"
#include "tests/support/synthetic_game/synthetic_game.h"

namespace test_support {

const GameModuleApi* open_game_module(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    // The handle is never closed, because the API and the functions it points to lie inside the
    // module.
    auto api_export = reinterpret_cast<GameModuleApiExport>(dlsym(handle, KESTRUNE_GAME_MODULE_EXPORT));
    if (api_export == nullptr) {
        ADD_FAILURE() << "no " << KESTRUNE_GAME_MODULE_EXPORT << " in " << path;
        return nullptr;
    }
    return api_export();
}

ScenarioRunner::ScenarioRunner(const char* module_path) : api_(open_game_module(module_path)) {
    if (api_ != nullptr) {
        guestos::load_function_table(*api_);
    }
}

void ScenarioRunner::boot(uint32_t scenario) {
    guestos::call_guest_function(rdram_->base(), synthetic_game::kBoot, 0xFFFFFFFF80300000ull, scenario);
}

bool ScenarioRunner::wait_for_word(uint32_t address, int seconds) {
    // Masking off the top three bits turns a guest address into an offset from the RDRAM base:
    // 0x80001234 becomes 0x1234.
    auto* word = reinterpret_cast<uint32_t*>(rdram_->base() + (address & 0x1FFFFFFFu));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Acquire pairs with the guest's release store, so seeing the done word set also makes the
    // trace written before it visible.
    while (__atomic_load_n(word, __ATOMIC_ACQUIRE) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ScenarioRunner::set_word(uint32_t address, uint32_t value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(rdram_->base() + (address & 0x1FFFFFFFu)), value, __ATOMIC_RELEASE);
}

std::vector<std::string> ScenarioRunner::trace() {
    std::vector<std::string> out;
    const uint32_t count = __atomic_load_n(reinterpret_cast<uint32_t*>(rdram_->base() + (synthetic_game::kTraceWord & 0x1FFFFFFFu)),
                                           __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = rdram_->read32(synthetic_game::kTraceWord + 4 + 4 * i);
        // The tag and the word after it become one string: the tag followed by 12 gives "num 12".
        // A tag in last place has no number and is read as text.
        if (entry == synthetic_game::kTraceNumberTag && i + 1 < count) {
            out.push_back("num " + std::to_string(rdram_->read32(synthetic_game::kTraceWord + 8 + 4 * i)));
            ++i;
            continue;
        }
        std::string text;
        // The first character sits in the top byte, so 0x4120676F reads "A go".
        for (int shift = 24; shift >= 0; shift -= 8) {
            text += static_cast<char>((entry >> shift) & 0xFF);
        }
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> process_thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

} // namespace test_support
