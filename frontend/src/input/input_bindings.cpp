/*
 * Maps keyboard keys and controller inputs to N64 controls and works out buttons and stick
 * position from them. A table starts from the defaults, may be overlaid from settings text, and is
 * then read by the evaluation, the label functions and the writer of settings. The fixed control
 * list drives loading, storing and evaluation: its ids are the keys of the table's maps, and its
 * masks and directions say what a pressed control contributes. Controller inputs stay as text and
 * are resolved by SDL at each evaluation.
 */
#include "frontend/src/input/input_bindings.h"

#include "frontend/src/input/held_keys.h"

#include <SDL2/SDL_keyboard.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Splits at commas and drops empty items: "a,,b" gives a and b, and an empty text gives no items.
// Spaces are kept as part of an item.
std::vector<std::string> split_items(const std::string& value) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        if (comma > start) items.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

std::string join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

struct DefaultBinding {
    const char* id;
    std::vector<SDL_Scancode> keys;
    std::vector<std::string> pads;
};

BindingTable build_defaults() {
    const DefaultBinding rows[] = {
        {"SU", {SDL_SCANCODE_UP}, {"-lefty"}},
        {"SD", {SDL_SCANCODE_DOWN}, {"+lefty"}},
        {"SL", {SDL_SCANCODE_LEFT}, {"-leftx"}},
        {"SR", {SDL_SCANCODE_RIGHT}, {"+leftx"}},
        {"CD", {SDL_SCANCODE_S}, {"a", "+righty"}},
        {"CR", {SDL_SCANCODE_D}, {"b", "+rightx"}},
        {"A", {SDL_SCANCODE_X, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_SPACE}, {"rightshoulder", "+righttrigger"}},
        {"START", {SDL_SCANCODE_RETURN}, {"start"}},
        {"B", {SDL_SCANCODE_C}, {"x"}},
        {"Z", {SDL_SCANCODE_Z}, {"back", "+lefttrigger"}},
        {"L", {SDL_SCANCODE_Q}, {"leftshoulder"}},
        {"R", {SDL_SCANCODE_E}, {}},
        {"CU", {SDL_SCANCODE_W}, {"y", "-righty"}},
        {"CL", {SDL_SCANCODE_A}, {"-rightx"}},
        {"DU", {SDL_SCANCODE_I}, {"dpup"}},
        {"DD", {SDL_SCANCODE_K}, {"dpdown"}},
        {"DL", {SDL_SCANCODE_J}, {"dpleft"}},
        {"DR", {SDL_SCANCODE_L}, {"dpright"}},
    };
    BindingTable table;
    for (const DefaultBinding& row : rows) {
        table.keys[row.id] = row.keys;
        // A control without pad inputs, such as R, gets no entry at all, so readers of the pads
        // map use find and accept a miss.
        if (!row.pads.empty()) table.pads[row.id] = row.pads;
    }
    table.deadzone = 15;
    return table;
}

BindingTable live_table = build_defaults();

const char* display_name(const std::string& stored) {
    static const std::pair<const char*, const char*> names[] = {
        {"a", "A"}, {"b", "B"}, {"x", "X"}, {"y", "Y"}, {"back", "Back"}, {"start", "Start"},
        {"guide", "Guide"}, {"leftshoulder", "LB"}, {"rightshoulder", "RB"}, {"leftstick", "L3"},
        {"rightstick", "R3"}, {"dpup", "D-Pad up"}, {"dpdown", "D-Pad down"}, {"dpleft", "D-Pad left"},
        {"dpright", "D-Pad right"}, {"-lefty", "Left stick up"}, {"+lefty", "Left stick down"},
        {"-leftx", "Left stick left"}, {"+leftx", "Left stick right"}, {"-righty", "Right stick up"},
        {"+righty", "Right stick down"}, {"-rightx", "Right stick left"}, {"+rightx", "Right stick right"},
        {"+lefttrigger", "LT"}, {"+righttrigger", "RT"},
    };
    for (const auto& [from, to] : names)
        if (stored == from) return to;
    return nullptr;
}

} // namespace

const std::vector<N64Control>& n64_control_labels() {
    // A row has either a button mask or a stick direction; the other one is 0.
    static const std::vector<N64Control> controls = {
        {"SU", "Stick up", 0, 1},         {"SD", "Stick down", 0, 2},      {"SL", "Stick left", 0, 3},
        {"SR", "Stick right", 0, 4},      {"CD", "C-Down", 0x0004, 0},     {"CR", "C-Right", 0x0001, 0},
        {"A", "A", 0x8000, 0},            {"START", "Start", 0x1000, 0},   {"B", "B", 0x4000, 0},
        {"Z", "Z", 0x2000, 0},            {"L", "L", 0x0020, 0},           {"R", "R", 0x0010, 0},
        {"CU", "C-Up", 0x0008, 0},        {"CL", "C-Left", 0x0002, 0},     {"DU", "D-Pad up", 0x0800, 0},
        {"DD", "D-Pad down", 0x0400, 0},  {"DL", "D-Pad left", 0x0200, 0}, {"DR", "D-Pad right", 0x0100, 0},
    };
    return controls;
}

BindingTable default_bindings() {
    static const BindingTable defaults = build_defaults();
    return defaults;
}

// Hands out the table itself, so a change made through the reference counts from the next
// evaluation.
BindingTable& live_bindings() { return live_table; }

void load_bindings(BindingTable& table, const std::map<std::string, std::string>& map) {
    for (const N64Control& control : n64_control_labels()) {
        const std::string id = control.id;
        // A control missing from the map keeps what the table already holds. One that is present
        // has its keys replaced, and names SDL does not know are dropped, so an entry with only
        // unknown names leaves the control without a key.
        if (auto it = map.find("key." + id); it != map.end()) {
            std::vector<SDL_Scancode>& keys = table.keys[id];
            keys.clear();
            for (const std::string& name : split_items(it->second)) {
                const SDL_Scancode code = SDL_GetScancodeFromName(name.c_str());
                if (code != SDL_SCANCODE_UNKNOWN) keys.push_back(code);
            }
        }
        // Pad names are stored unchecked; the evaluation passes over those SDL cannot resolve.
        if (auto it = map.find("pad." + id); it != map.end()) table.pads[id] = split_items(it->second);
    }
    if (auto it = map.find("deadzone"); it != map.end()) {
        // Clamped as the full number: a value too long for an int is still above 60 or below 0.
        const long long value = std::strtoll(it->second.c_str(), nullptr, 10);
        // "75" becomes 60 and "-5" becomes 0; text that does not start with a number also reads as
        // 0.
        table.deadzone = static_cast<int>(std::clamp(value, 0LL, 60LL));
    }
}

void store_bindings(const BindingTable& table, std::map<std::string, std::string>& map) {
    for (const N64Control& control : n64_control_labels()) {
        const std::string id = control.id;
        map["key." + id] = keyboard_binding_text(table, id);
        auto pads = table.pads.find(id);
        // An unbound control is written as an empty text, which loads as an empty list and so
        // overrides a default.
        map["pad." + id] = pads == table.pads.end() ? std::string() : join(pads->second, ",");
    }
    map["deadzone"] = std::to_string(table.deadzone);
}

// Each control gathers a digital press and an analog amount from its inputs, then adds them to the
// button word or the stick sums. `buttons` is only ORed into, so the caller must clear it
// beforehand.
void evaluate_bindings(const BindingTable& table, SDL_GameController* pad, bool keyboard_used, uint16_t& buttons,
                       float& x, float& y) {
    const float d = static_cast<float>(table.deadzone) / 100.0f;
    float analog_x = 0, analog_y = 0, digital_x = 0, digital_y = 0;
    for (const N64Control& control : n64_control_labels()) {
        bool pressed = false;
        float analog = 0;
        if (keyboard_used) {
            if (auto it = table.keys.find(control.id); it != table.keys.end())
                for (SDL_Scancode key : it->second)
                    if (key_held(key)) pressed = true;
        }
        if (pad) {
            if (auto it = table.pads.find(control.id); it != table.pads.end()) {
                for (const std::string& name : it->second) {
                    if (!name.empty() && (name[0] == '+' || name[0] == '-')) {
                        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str() + 1);
                        if (axis == SDL_CONTROLLER_AXIS_INVALID) continue;
                        // Brings the reading to about -1 to 1, then keeps just the half that the
                        // sign asks for: -16384 under "-lefty" becomes about 0.5, under "+lefty"
                        // it becomes 0.
                        float v = static_cast<float>(SDL_GameControllerGetAxis(pad, axis)) / 32767.0f;
                        if (name[0] == '-') v = -v;
                        if (v < 0) v = 0;
                        if (control.dir != 0) {
                            // The deadzone cuts off without rescaling: at 15 percent, 0.10 is
                            // dropped and 0.40 stays 0.40. The strongest of several bound axes
                            // wins.
                            if (v > d) analog = std::max(analog, v);
                        } else if (v > 0.5f) {
                            // An axis bound to a button control, such as a trigger, counts as
                            // pressed past half its travel, whatever the deadzone.
                            pressed = true;
                        }
                    } else {
                        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
                        if (button != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(pad, button))
                            pressed = true;
                    }
                }
            }
        }
        if (control.mask && pressed) buttons |= control.mask;
        const float digital = pressed ? 1.0f : 0.0f;
        switch (control.dir) {
        // Opposite directions cancel out: left and right held together on the keyboard give 0.
        case 1: analog_y += analog; digital_y += digital; break;
        case 2: analog_y -= analog; digital_y -= digital; break;
        case 3: analog_x -= analog; digital_x -= digital; break;
        case 4: analog_x += analog; digital_x += digital; break;
        default: break;
        }
    }
    // Analog deflection takes precedence, separately for x and y; keys and buttons, which push the
    // stick fully, count only where the analog sum is 0.
    x = analog_x != 0 ? analog_x : digital_x;
    y = analog_y != 0 ? analog_y : digital_y;
}

const char* game_action_label(const std::string& id) {
    if (id == "CD") return "Shoot / Jump / Block";
    if (id == "CR") return "Pass / Steal";
    if (id == "A") return "Turbo";
    if (id == "START") return "Start / Menus";
    // Meant for the four stick ids. START also begins with S, so it has to be tested before this
    // line.
    if (!id.empty() && id[0] == 'S') return "Move";
    return "";
}

std::string keyboard_binding_text(const BindingTable& table, const std::string& id) {
    auto it = table.keys.find(id);
    if (it == table.keys.end()) return {};
    std::vector<std::string> names;
    for (SDL_Scancode key : it->second) names.emplace_back(SDL_GetScancodeName(key));
    return join(names, ",");
}

std::string gamepad_binding_label(const BindingTable& table, const std::string& id) {
    auto it = table.pads.find(id);
    if (it == table.pads.end() || it->second.empty()) return "-";
    std::vector<std::string> names;
    for (const std::string& stored : it->second) {
        const char* shown = display_name(stored);
        // A name without a display form, such as "-lefttrigger", is shown as stored.
        names.emplace_back(shown ? shown : stored);
    }
    return join(names, ", ");
}

// Yields text in the form the pads lists use, so it can be stored as a binding directly. Buttons
// are scanned before axes, so a held button hides a moved stick.
std::string pressed_gamepad_input_name(SDL_GameController* pad) {
    if (!pad) return {};
    for (int b = 0; b <= 20; ++b) {
        const auto button = static_cast<SDL_GameControllerButton>(b);
        if (SDL_GameControllerGetButton(pad, button)) {
            const char* name = SDL_GameControllerGetStringForButton(button);
            return name ? name : "";
        }
    }
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const auto axis = static_cast<SDL_GameControllerAxis>(a);
        const int value = SDL_GameControllerGetAxis(pad, axis);
        // 24000 is about 73 percent of full travel, above the largest loaded deadzone of 60, so
        // slight stick drift is not captured.
        if (std::abs(value) > 24000) {
            const char* name = SDL_GameControllerGetStringForAxis(axis);
            return std::string(value > 0 ? "+" : "-") + (name ? name : "");
        }
    }
    return {};
}
