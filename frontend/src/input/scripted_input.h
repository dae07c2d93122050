// Scripted input from the command line: N64 button presses on controller 1 and host
// key or virtual-pad presses, each starting at a time on one of four clocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Clock units: 0 seconds since the process started, 1 VI count, 2 poll count, 3 polls
// since the game entered a mode for the n-th time.
struct ScriptedPress {
    double start = 0;
    uint32_t mask = 0;
    int unit = 0;
    int mode = -1;
    int occurrence = 1;
};

struct ScriptedHostPress {
    double start = 0;
    int unit = 1;
    int mode = -1;
    int occurrence = 1;
    int kind = 0;       // 0 key, 1 pad button, 2 axis to positive, 3 axis to negative
    int code = 0;       // Windows virtual-key code, SDL button index or SDL axis index
    bool active = false;
    int pad = 0;        // 0-based virtual pad
};

// Mask of an N64 button name (A, B, Z, START, DU, ..., SL, SR, SU, SD), 0 when unknown.
uint32_t n64_button_mask(const std::string& name);

// TIME, or mMODE[#OCCURRENCE][+START]. False for empty text, a mode above 63 or an
// occurrence below 1.
bool parse_press_time(const std::string& text, int unit, double& start, int& unit_out, int& mode, int& occurrence);

// Parses the time with the option's unit and appends the N64 press.
bool add_n64_press(const std::string& time_text, int unit, uint32_t mask);
// Parses one host item (TIME:KEY or TIME:CONTROL[@PAD]) and appends it.
bool parse_host_press(const std::string& item, int unit, bool is_pad);

// The current value of a clock.
double press_clock(int unit, int mode, int occurrence);
// The hold of one N64 press in its clock's unit.
double press_hold(int unit);

std::vector<ScriptedPress>& scripted_presses();
std::vector<ScriptedHostPress>& scripted_host_presses();

// The OR of the masks of every N64 press active now.
uint32_t active_scripted_flags();
