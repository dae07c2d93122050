// The "Game Start Thread": starts the runtime, puts the boot code and the boot words
// into guest memory as the console's boot ROM would, starts the save support, and calls
// the game module's entry function.
#pragma once

#include "guestos/src/window_handle.h"

#include <cstdint>
#include <string>
#include <thread>

#include <kestrune/recomp.h>

// What booting needs from the runtime. main fills it once before the thread starts; an
// entry that is not set belongs to a part of the runtime that is not in this build and
// its step is passed over.
struct GameBootServices {
    void (*set_thread_name)(const std::string& name) = nullptr;
    void (*init_runtime)(uint8_t* rdram, guestos::WindowHandle window) = nullptr;
    void (*copy_rom_to_rdram)(uint8_t* rdram, uint32_t guest_address, uint32_t cartridge_address,
                              uint32_t length) = nullptr;
    void (*init_saving)(uint8_t* rdram) = nullptr;
    void (*raise_game_started)() = nullptr;
    // A boot step failed and the game cannot start (the reason has been shown): start-up
    // sets it to end the run with its failure code. Not set: the thread just ends.
    void (*boot_failed)() = nullptr;
};

extern GameBootServices game_boot_services;

// The boot words at RDRAM offsets 0x300 (TV type 1, NTSC), 0x308 (ROM base 0xB0000000),
// 0x30C (reset type 0, cold) and 0x318 (memory size 0x800000), in host byte order.
void write_boot_words(uint8_t* rdram);

// The boot code: 1 MiB from ROM offset 0x1000 to guest address 0x80000400.
constexpr uint32_t boot_copy_guest_address = 0x80000400u;
constexpr uint32_t boot_copy_cartridge_address = 0x10001000u;
constexpr uint32_t boot_copy_length = 0x100000u;

using GameEntry = void (*)(uint8_t* rdram, recomp_context* ctx);

// Boots the game on the calling thread and runs the entry until it returns or the
// thread is terminated (guestos::thread_terminated ends it quietly). A boot step that
// throws (the renderer cannot be set up, the save folder cannot be made) ends the thread
// before the entry through boot_failed: the runtime has reported a renderer failure
// itself, any other failure is shown here as a fatal error.
void game_start_thread(uint8_t* rdram, guestos::WindowHandle window, GameEntry entry,
                       const GameBootServices& services);

// Starts the thread; main never joins it.
std::thread start_game_start_thread(uint8_t* rdram, guestos::WindowHandle window, GameEntry entry);

// The game identifier that save file names are built from.
std::string make_game_id();
