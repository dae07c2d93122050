// Scheduled snapshots for diagnosis: --dump-ram TIME:PATH writes the 8 MiB of guest
// RDRAM, --dump-dl TIME:PATH asks the renderer integration to dump the display list it
// is processing. Times use the clocks of the scripted input.
#pragma once

#include "frontend/src/input/scripted_clock.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct DumpRequest {
    double time = 0.0;
    int clock = 1;          // 0 seconds, 1 VIs, 2 polls, 3 polls since a game-mode mark
    int mark_index = -1;
    int mark_count = 1;
    std::string path;
    bool done = false;
};

constexpr size_t ram_dump_size = 0x800000;

// In command-line order; filled before the game starts, only the done flags change later.
extern std::vector<DumpRequest> ram_dump_requests;
extern std::vector<DumpRequest> dl_dump_requests;
extern std::mutex dl_dump_lock;

// TIME:PATH, split at the first ":" (the path may hold more). False when the path is
// empty or the time does not parse (a plain number counts VIs).
bool parse_dump_value(const std::string& value, const ScriptedClockServices& clock, DumpRequest& out);

// The option parser's entry: parses with scripted_clock and appends to the option's list.
bool add_dump_request(bool display_list, const std::string& value);

// Writes each due RAM request's file (the first 8 MiB of guest memory as held) and logs
// "RAMDUMP poll=%u vi=%u %s". Main loop, once per pass.
void ram_dump_tick(std::vector<DumpRequest>& requests, const uint8_t* rdram, const ScriptedClockServices& clock);
void ram_dump_tick(const uint8_t* rdram);

// The path of the first due display-list request, marked done; empty when none is due.
std::string take_due_dl_dump(std::vector<DumpRequest>& requests, const ScriptedClockServices& clock);
std::string take_due_dl_dump();
