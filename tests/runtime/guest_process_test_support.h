// Guest memory, a register record and the fixture's function table for process tests.
#pragma once

#include <cstdint>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "guest_process_fixture.h"

void register_guest_function(std::uint32_t address, recomp_func_t function);

struct GuestMachine {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(FX_RDRAM_BYTES);
    recomp_context ctx{};

    GuestMachine() {
        register_guest_function(FX_SAVE_CONTEXT, &fx_save_context);
        register_guest_function(FX_RING_SCHEDULER, &fx_ring_scheduler);
        register_guest_function(FX_LIMIT_SCHEDULER, &fx_limit_scheduler);
        register_guest_function(FX_ENTER_ONCE, &fx_enter_once);
        register_guest_function(FX_RESTORE_ONCE, &fx_restore_once);
        register_guest_function(FX_RING_PROCESS, &fx_ring_process);
        register_guest_function(FX_PARK_PROCESS, &fx_park_process);
        register_guest_function(FX_REENTER_PROCESS, &fx_reenter_process);
        register_guest_function(FX_SECOND_ENTRY, &fx_second_entry);
        register_guest_function(FX_RETURNING_ENTRY, &fx_returning_entry);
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
