// Applying the settings to the run options: once at start, and again whenever the
// in-game menu returns an edited copy.
#pragma once

#include "frontend/src/settings/run_options.h"
#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/command_line.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

// What applying the settings changes outside the run options: the bindings, the cheats,
// the input slots, the renderer's change requests and the window. Entries that are not
// set are passed over.
struct SettingsEffects {
    // The default bindings with the settings' binding keys over them.
    void (*reload_bindings)(const std::map<std::string, std::string>& other_keys) = nullptr;
    void (*set_enabled_cheats)(const std::set<std::string>& ids) = nullptr;
    void (*set_keyboard_player)(int slot) = nullptr;           // 0 to 3
    void (*set_controllers_always_four)(bool always) = nullptr;
    void (*raise_video_settings_changed)() = nullptr;
    void (*raise_widescreen_changed)() = nullptr;
    // Resizes a windowed game window for the other widescreen state, as F10 does.
    void (*resize_window_for_widescreen)() = nullptr;
    // Switches the game window to the window mode (0 windowed, 1 desktop, 2 exclusive).
    void (*set_window_fullscreen)(int window_mode) = nullptr;
};

// The settings' part of the run options at start (not under --background). Values the
// command line chose win.
void apply_settings_at_start(const Settings& settings, const CommandLineExtras& extras, RunOptions& options,
                             const SettingsEffects& effects);

// The command line's pad order, keyboard player, controllers and cheats, applied after
// the settings so that they win.
void apply_command_line_overrides(const CommandLineExtras& extras, RunOptions& options,
                                  const SettingsEffects& effects);

// The live display state that apply_settings may switch.
struct LiveDisplayState {
    bool fullscreen = false;
    int window_mode = 0;
};

// Takes over a copy edited in the in-game menu: saves it to settings_file and applies
// what changed. The window switches when the edited window mode differs from the live
// settings' one.
void apply_settings(Settings& live, LiveDisplayState& display, const Settings& edited, RunOptions& options,
                    const SettingsEffects& effects, const std::filesystem::path& settings_file);
