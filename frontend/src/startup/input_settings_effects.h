// The input and cheat entries of SettingsEffects: what applying the settings changes in
// the bindings, the cheats and the player slots.
#pragma once

#include "frontend/src/startup/apply_settings.h"

// Fills reload_bindings, set_enabled_cheats, set_keyboard_player and
// set_controllers_always_four; the other entries are left as they are.
void fill_input_settings_effects(SettingsEffects& effects);

// The live bindings become the defaults with the settings' binding keys over them.
void reload_live_bindings(const std::map<std::string, std::string>& other_keys);
