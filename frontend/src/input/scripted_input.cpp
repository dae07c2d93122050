/*
 * Parses press times and control names into two process-wide lists and reads the clocks those
 * times refer to. Both adding functions go through parse_press_time and append only after a
 * complete parse, so a refused item leaves the lists as they were. active_scripted_flags works out
 * the N64 buttons afresh on each call from press_clock and press_hold, while a host press carries
 * an active flag that the code sending its changes keeps up to date.
 */
#include "frontend/src/input/scripted_input.h"

#include "frontend/src/input/poll_counters.h"

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace {

// Set during static initialisation, so unit 0 counts from about process start; the steady clock
// does not jump when the system time is changed.
const auto process_start = std::chrono::steady_clock::now();

std::vector<ScriptedPress> n64_presses;
std::vector<ScriptedHostPress> host_presses;

// The longest leading decimal number of the text (sign, digits, point, exponent); 0
// when there is none.
double leading_number(const std::string& text, size_t from = 0) {
    size_t i = from;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t digits_start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    bool any = i > digits_start;
    if (i < text.size() && text[i] == '.') {
        size_t j = i + 1;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        // A point needs a digit on at least one side: ".5" and "5." are numbers, a lone "." is
        // not.
        if (any || j > i + 1) {
            any = true;
            i = j;
        }
    }
    if (!any) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const size_t exp_digits = j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        // The exponent counts only when it has digits, so "12e" and "12e+" both read as 12.
        if (j > exp_digits) i = j;
    }
    // strtod sees only the part matched above, which keeps out the other forms it accepts: "0x10"
    // is cut to "0", and "inf" has already returned 0.
    return std::strtod(text.substr(from, i - from).c_str(), nullptr);
}

// Gives 0 when no digits follow, so "m#2" means mode 0 and an empty pad number after '@' falls
// below 1. from may equal the text's length, where c_str() has its terminator.
long leading_integer(const std::string& text, size_t from) { return std::strtol(text.c_str() + from, nullptr, 10); }

struct NamedCode {
    const char* name;
    int code;
};

const NamedCode host_keys[] = {
    {"RETURN", 13}, {"LEFT", 37},  {"RIGHT", 39}, {"UP", 38},   {"DOWN", 40},   {"LSHIFT", 160}, {"SPACE", 32},
    {"F10", 121},   {"F11", 122},  {"F1", 112},   {"ESCAPE", 27}, {"PGUP", 33}, {"PGDN", 34},
    {"F2", 113},    {"F3", 114},   {"F4", 115},
};

const char* const pad_buttons[] = {"A",  "B",  "X",  "Y",  "BACK", "GUIDE", "START", "LS",
                                   "RS", "LB", "RB", "DU", "DD",   "DL",    "DR"};
const char* const pad_axes[] = {"LX", "LY", "RX", "RY", "LT", "RT"};

// Splits at the first colon: "m3#2+10:LX-@2" for a pad gives the time "m3#2+10", pad 1 and the
// control LX-. On false, press may already be partly filled, so the caller must drop it.
bool parse_host_item(const std::string& item, int unit, bool is_pad, ScriptedHostPress& press) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    std::string name = item.substr(colon + 1);
    if (is_pad) {
        const size_t at = name.find('@');
        if (at != std::string::npos) {
            const long pad = leading_integer(name, at + 1);
            if (pad < 1 || pad > 4) return false;
            press.pad = static_cast<int>(pad) - 1;
            name.resize(at);
        }
    }
    int unit_out = unit;
    if (!parse_press_time(item.substr(0, colon), unit, press.start, unit_out, press.mode, press.occurrence))
        return false;
    press.unit = unit_out;
    if (!is_pad) {
        press.kind = 0;
        press.code = -1;
        for (const NamedCode& key : host_keys)
            if (name == key.name) press.code = key.code;
        // A single letter or digit is its own upper-case ASCII code, which is also its Windows
        // virtual-key code: "a" gives 65. Longer names must match the table exactly, including
        // case.
        if (press.code < 0 && name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
            press.code = std::toupper(static_cast<unsigned char>(name[0]));
        return press.code >= 0;
    }
    // The position in pad_buttons is the SDL button index, and likewise for pad_axes below, so the
    // order of both tables matters; the loop bounds are their lengths.
    for (int b = 0; b < 15; ++b) {
        if (name == pad_buttons[b]) {
            press.kind = 1;
            press.code = b;
            return true;
        }
    }
    if (name.size() == 2 || name.size() == 3) {
        for (int a = 0; a < 6; ++a) {
            if (name.compare(0, 2, pad_axes[a]) == 0) {
                // "LX" and "LX+" give kind 2, "LX-" gives kind 3.
                press.kind = name.size() == 3 && name[2] == '-' ? 3 : 2;
                press.code = a;
                return true;
            }
        }
    }
    return false;
}

} // namespace

uint32_t n64_button_mask(const std::string& name) {
    // The four S entries lie above bit 15, so they cannot collide with the sixteen button bits
    // when masks are combined.
    static const NamedCode buttons[] = {
        {"A", 0x8000},  {"B", 0x4000},  {"Z", 0x2000},  {"START", 0x1000}, {"DU", 0x0800},  {"DD", 0x0400},
        {"DL", 0x0200}, {"DR", 0x0100}, {"L", 0x0020},  {"R", 0x0010},     {"CU", 0x0008},  {"CD", 0x0004},
        {"CL", 0x0002}, {"CR", 0x0001}, {"SL", 0x10000}, {"SR", 0x20000},  {"SU", 0x40000}, {"SD", 0x80000},
    };
    for (const NamedCode& b : buttons)
        if (name == b.name) return static_cast<uint32_t>(b.code);
    return 0;
}

// With unit 1, "90" gives start 90, unit 1 and mode -1; "m5#2+30" gives mode 5, occurrence 2,
// start 30 and unit 3, whatever unit was passed. The outputs count only when the result is true,
// since occurrence is written even on some failures.
bool parse_press_time(const std::string& text, int unit, double& start, int& unit_out, int& mode, int& occurrence) {
    if (text.empty()) return false;
    occurrence = 1;
    if (text[0] != 'm') {
        start = leading_number(text);
        unit_out = unit;
        mode = -1;
        return true;
    }
    const long m = leading_integer(text, 1);
    int occ = 1;
    if (const size_t hash = text.find('#'); hash != std::string::npos) {
        const long o = leading_integer(text, hash + 1);
        // The range is limited before narrowing to int: values below 1 become 0, which is refused
        // below, and large ones stop at 1000000000.
        occ = o < 1 ? 0 : o > 1000000000 ? 1000000000 : static_cast<int>(o);
    }
    double s = 0;
    if (const size_t plus = text.find('+'); plus != std::string::npos) s = leading_number(text, plus + 1);
    // As an unsigned value a negative mode becomes huge, so one comparison refuses both negative
    // modes and those above 63.
    if (static_cast<unsigned long>(m) > 63 || occ < 1) return false;
    mode = static_cast<int>(m);
    occurrence = occ;
    start = s;
    unit_out = 3;
    return true;
}

bool add_n64_press(const std::string& time_text, int unit, uint32_t mask) {
    ScriptedPress press;
    press.mask = mask;
    if (!parse_press_time(time_text, unit, press.start, press.unit, press.mode, press.occurrence)) return false;
    n64_presses.push_back(press);
    return true;
}

bool parse_host_press(const std::string& item, int unit, bool is_pad) {
    ScriptedHostPress press;
    if (!parse_host_item(item, unit, is_pad, press)) return false;
    host_presses.push_back(press);
    return true;
}

double press_clock(int unit, int mode, int occurrence) {
    switch (unit) {
    case 1:
        return current_vi_count();
    case 2:
        return current_poll_count();
    case 3: {
        const GameModeMark mark = current_game_mode_mark();
        // The entry count must match exactly and the mode must still be the last one, so entering
        // another mode, or the same one again, ends this clock. With the mark at poll 500 and the
        // count at 530 it reads 30; subtracting as doubles allows a negative result instead of an
        // unsigned wrap.
        if (mode >= 0 && mode < 64 && mark.last_mode == mode && game_mode_entry_count(mode) == static_cast<uint32_t>(occurrence))
            return static_cast<double>(current_poll_count()) - static_cast<double>(mark.mode_poll);
        // Far below any ordinary start, so a press on this clock stays inactive until its
        // occurrence comes.
        return -1000000000.0;
    }
    default:
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - process_start).count();
    }
}

double press_hold(int unit) { return unit == 0 ? 0.2 : 12.0; }

// These are the live lists, so callers can update entries in place; adding a press may reallocate
// the vector and invalidate references and iterators into it.
std::vector<ScriptedPress>& scripted_presses() { return n64_presses; }
std::vector<ScriptedHostPress>& scripted_host_presses() { return host_presses; }

uint32_t active_scripted_flags() {
    uint32_t flags = 0;
    for (const ScriptedPress& press : n64_presses) {
        const double t = press_clock(press.unit, press.mode, press.occurrence);
        // The end is exclusive: a press at VI 90 with a hold of 12 covers counts 90 to 101.
        // Overlapping presses combine.
        if (press.start <= t && t < press.start + press_hold(press.unit)) flags |= press.mask;
    }
    return flags;
}
