// The clocks of the scripted input, as the dump requests use them. The scripted input
// provides them; main hands them over here once at start-up. An entry that is not set
// means the scripted input is not in this build.
#pragma once

#include <cstdint>
#include <string>

struct ScriptedClockServices {
    // Parses a press time (a number in the option's unit, or the game-mode form
    // mN[#K][+T]) into its start, unit, mode and occurrence; false when malformed.
    bool (*parse_press_time)(const std::string& text, int unit, double& start, int& unit_out, int& mode,
                             int& occurrence) = nullptr;
    // The current value of a clock: 0 seconds since start, 1 VIs, 2 polls, 3 polls
    // since the given game-mode occurrence (-1e9 when it has not come).
    double (*press_clock)(int unit, int mode, int occurrence) = nullptr;
    uint32_t (*poll_count)() = nullptr;
    uint32_t (*vi_count)() = nullptr;
};

extern ScriptedClockServices scripted_clock;
