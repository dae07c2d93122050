// What the input and audio code needs from the rest of the program: guest memory, the
// in-game menu's pause and input hold, the performance trace and the quit flag. main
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
};

void set_host_services(const HostServices& services);
const HostServices& host_services();

// Shorthands that treat a missing entry as "no".
bool host_menu_pause_requested();
bool host_menu_blocks_input();
bool host_quit_requested();
void host_perf_event(char kind, uint64_t a, uint64_t b);
