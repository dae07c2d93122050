/*
 * Gives the settings code its input and cheat actions, and rebuilds the live key bindings from the
 * defaults and the settings.
 */
#include "frontend/src/startup/input_settings_effects.h"

#include "frontend/src/input/cheats.h"
#include "frontend/src/input/gamepad_assignment.h"
#include "frontend/src/input/input_bindings.h"

void reload_live_bindings(const std::map<std::string, std::string>& other_keys) {
    // Starting from the defaults makes a key that is gone from the settings fall back, where
    // editing the live table would keep its old binding.
    BindingTable table = default_bindings();
    load_bindings(table, other_keys);
    live_bindings() = std::move(table);
}

void fill_input_settings_effects(SettingsEffects& effects) {
    effects.reload_bindings = reload_live_bindings;
    effects.set_enabled_cheats = set_enabled_cheats;
    effects.set_keyboard_player = set_keyboard_player;
    effects.set_controllers_always_four = set_controllers_always_four;
}
