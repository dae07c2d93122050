#include "frontend/src/startup/game_start_thread.h"

#include "frontend/src/log/crash_report.h"
#include "frontend/src/log/fatal_error.h"
#include "guestos/src/guest_call.h"
#include "guestos/src/rdram.h"
#include "guestos/src/threads.h"

#include <cstdio>
#include <exception>
#include <memory>

GameBootServices game_boot_services;

namespace {

// The thread's argument record, made by the starter and freed by the thread.
struct GameStartRecord {
    uint8_t* rdram;
    guestos::WindowHandle window;
    GameEntry entry;
};

} // namespace

void write_boot_words(uint8_t* rdram) {
    guestos::store_u32(rdram, 0x80000300u, 1);             // television type: NTSC
    guestos::store_u32(rdram, 0x80000308u, 0xB0000000u);   // cartridge ROM base
    guestos::store_u32(rdram, 0x8000030Cu, 0);             // reset type: cold
    guestos::store_u32(rdram, 0x80000318u, 0x800000u);     // memory size: 8 MiB
}

namespace {

// The boot steps before the entry; false when one of them failed (and was reported).
bool boot(uint8_t* rdram, guestos::WindowHandle window, const GameBootServices& services) {
    try {
        if (services.init_runtime) services.init_runtime(rdram, window);
    } catch (const std::exception& e) {
        // The runtime has already shown the user why (a renderer that cannot be set up).
        std::fprintf(stderr, "GAME START failed: %s\n", e.what());
        return false;
    }
    try {
        if (services.copy_rom_to_rdram)
            services.copy_rom_to_rdram(rdram, boot_copy_guest_address, boot_copy_cartridge_address, boot_copy_length);
        write_boot_words(rdram);
        if (services.init_saving) services.init_saving(rdram);
    } catch (const std::exception& e) {
        show_fatal_error(std::string("The game could not start: ") + e.what());
        return false;
    }
    return true;
}

} // namespace

void game_start_thread(uint8_t* rdram, guestos::WindowHandle window, GameEntry entry,
                       const GameBootServices& services) {
    if (services.set_thread_name) services.set_thread_name("Game Start Thread");
    if (!boot(rdram, window, services)) {
        if (services.boot_failed) services.boot_failed();
        return;
    }
    recomp_context ctx;
    guestos::prepare_fresh_context(ctx);
    if (services.raise_game_started) services.raise_game_started();
    try {
        if (entry) entry(rdram, &ctx);
    } catch (const guestos::thread_terminated&) {
    }
}

std::thread start_game_start_thread(uint8_t* rdram, guestos::WindowHandle window, GameEntry entry) {
    auto record = std::make_unique<GameStartRecord>(GameStartRecord{rdram, window, entry});
    return std::thread([owned = std::move(record)]() mutable {
        const std::unique_ptr<GameStartRecord> args = std::move(owned);
        // The game's code runs here: a stack overflow in it must still be reported.
        prepare_crash_stack_for_this_thread();
        game_start_thread(args->rdram, args->window, args->entry, game_boot_services);
    });
}

std::string make_game_id() { return "vxl_kestrune_us"; }
