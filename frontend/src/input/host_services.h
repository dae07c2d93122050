// What the input and audio code needs from the rest of the program: guest memory, the
// in-game menu's pause and input hold, the performance trace, the quit flag and the game
// window that scripted key presses are sent to. main
// fills the record once, before the game starts; entries that are not set read as
// "no" (and the trace as off).
#pragma once

#include <cstdint>

struct HostServices {
    uint8_t* rdram = nullptr;                        // guest memory, null until reserved
    bool (*menu_pause_requested)() = nullptr;        // the in-game menu holds the game
    bool (*menu_blocks_input)() = nullptr;           // the menu is open or its input still held
    void (*perf_event)(char kind, uint64_t a, uint64_t b) = nullptr;
    bool (*quit_requested)() = nullptr;
    uint32_t (*game_window_id)() = nullptr;          // SDL window id, 0 when none
};

void set_host_services(const HostServices& services);
const HostServices& host_services();

// Shorthands that treat a missing entry as "no".
bool host_menu_pause_requested();
bool host_menu_blocks_input();
bool host_quit_requested();
void host_perf_event(char kind, uint64_t a, uint64_t b);
uint32_t host_game_window_id();
