// The bindings of the N64 controller's 18 controls to keyboard keys and game-controller
// inputs, their defaults, their text form in the settings and their evaluation.
#pragma once

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct BindingTable {
    std::map<std::string, std::vector<SDL_Scancode>> keys;
    // Controller binding names as SDL spells them ("a", "leftshoulder"), axes with a
    // direction sign in front ("-lefty", "+righttrigger").
    std::map<std::string, std::vector<std::string>> pads;
    int deadzone = 15; // percent, 0 to 60 when loaded
};

// One of the 18 controls. dir: 0 none, 1 stick up, 2 down, 3 left, 4 right.
struct N64Control {
    const char* id;
    const char* label;
    uint16_t mask;
    int dir;
};

// The control list in its fixed order.
const std::vector<N64Control>& n64_control_labels();

BindingTable default_bindings();

// The live table of the game, built from the defaults at start.
BindingTable& live_bindings();

// Overlays the table with the "key.", "pad." and "deadzone" entries of a settings map.
void load_bindings(BindingTable& table, const std::map<std::string, std::string>& map);
// Writes every control's "key." and "pad." entry and "deadzone" into the map.
void store_bindings(const BindingTable& table, std::map<std::string, std::string>& map);

// Buttons are ORed into `buttons`; x and y (right and up positive, -1 to 1) are set.
void evaluate_bindings(const BindingTable& table, SDL_GameController* pad, bool keyboard_used, uint16_t& buttons,
                       float& x, float& y);

const char* game_action_label(const std::string& id);
std::string keyboard_binding_text(const BindingTable& table, const std::string& id);
std::string gamepad_binding_label(const BindingTable& table, const std::string& id);
// The binding name of the first controller input held, for capture; empty when none.
std::string pressed_gamepad_input_name(SDL_GameController* pad);
