// Guest memory, a register record and the fixture's function table for process tests.
#pragma once

#include <cstdint>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <kestrune/game_module_api.h>

#include "guestos/src/function_table.h"
#include "tests/runtime/guest_process_fixture.h"

// Guest functions of a test beyond the fixture's own.
struct ExtraGuestFunction {
    std::uint32_t address;
    recomp_func_t function;
};

struct GuestMachine {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(FX_RDRAM_BYTES);
    recomp_context ctx{};

    std::vector<GameModuleFunction> functions;
    GameModuleSection section{};
    GameModuleApi api{};

    // Loads the program's function table with the fixture's functions and `extra`.
    explicit GuestMachine(const std::vector<ExtraGuestFunction>& extra = {}) {
        const ExtraGuestFunction fixture[] = {
            {FX_SAVE_CONTEXT, &fx_save_context},       {FX_RING_SCHEDULER, &fx_ring_scheduler},
            {FX_LIMIT_SCHEDULER, &fx_limit_scheduler}, {FX_ENTER_ONCE, &fx_enter_once},
            {FX_RESTORE_ONCE, &fx_restore_once},       {FX_RING_PROCESS, &fx_ring_process},
            {FX_PARK_PROCESS, &fx_park_process},       {FX_REENTER_PROCESS, &fx_reenter_process},
            {FX_SECOND_ENTRY, &fx_second_entry},       {FX_RETURNING_ENTRY, &fx_returning_entry},
            {FX_NESTING_PROCESS, &fx_nesting_process}, {FX_NESTED_SAVER, &fx_nested_saver},
            {FX_RELAY_PROCESS, &fx_relay_process},
        };
        for (const auto& row : fixture) {
            functions.push_back({row.function, row.address - 0x80000000u, 0});
        }
        for (const auto& row : extra) {
            functions.push_back({row.function, row.address - 0x80000000u, 0});
        }
        section.vram = 0x80000000u;
        section.functions = functions.data();
        section.function_count = functions.size();
        api.sections = &section;
        api.section_count = 1;
        guestos::load_function_table(api);
        ctx.r29 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(FX_ROOT_SP)));
        ctx.r28 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(0x80090000u)));
        ctx.status_reg = 1;
    }

    std::uint8_t* rdram() { return memory.data(); }
    std::uint32_t& word(std::uint32_t address) {
        return *reinterpret_cast<std::uint32_t*>(memory.data() + (address & 0x1FFFFFFFu));
    }
    void call(recomp_func_t function) { function(rdram(), &ctx); }

    // Root-side helpers: enter a process, restore a save; both wait until the root is
    // resumed and give the value it was resumed with.
    std::uint32_t enter(std::uint32_t top, std::uint32_t entry, std::uint32_t argument) {
        word(FX_ARG_TOP) = top;
        word(FX_ARG_ENTRY) = entry;
        word(FX_ARG_VALUE) = argument;
        call(&fx_enter_once);
        return word(FX_RESULT0);
    }
    std::uint32_t restore(std::uint32_t buffer, std::uint32_t value) {
        word(FX_ARG_BUFFER) = buffer;
        word(FX_ARG_VALUE) = value;
        call(&fx_restore_once);
        return word(FX_RESULT0);
    }
};

// Runs a scenario on a new host thread (a thread serves one register record) and
// passes on what it throws.
template <typename F>
void on_guest_thread(F&& scenario) {
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            scenario();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}
