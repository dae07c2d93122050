// The page bodies of the launcher and the in-game menu, and the home screen's update tile.
#pragma once

#include "frontend/src/launcher/launcher_ui_state.h"
#include "frontend/src/settings/settings.h"
#include "gamemodule/updater/update_status.h"

#include <string>

struct ImDrawList;
#include <vector>

void page_graphics(LauncherUiState& state, Settings& settings);
void page_controls(LauncherUiState& state, Settings& settings);
void page_audio(LauncherUiState& state, Settings& settings);
void page_cheats(LauncherUiState& state, Settings& settings);
void page_game_files(Settings& settings, LauncherUiState& state);
void page_about(Settings& settings);
void draw_update_tile(LauncherUiState& state, const Settings& settings, bool selected, float t, bool with_glow = true);
// The update tile's pulsing glow (when selected or an update is available) into a list.
void draw_update_tile_glow(ImDrawList* list, const LauncherUiState& state, int update_state, bool selected, float t);
void activate_update_tile(LauncherUiState& state, const Settings& settings);
void page_update_available(const UpdateStatus& status, const UpdateInstallStatus& install, Settings& settings,
                           LauncherUiState& state);

// Makes the last item the keyboard and gamepad focus and the window's default focus.
void focus_last_item();

// The choices the GRAPHICS page offers, as functions of the settings.
std::vector<std::string> resolution_entries(int desktop_height);
int resolution_index(int resolution);
int msaa_index(int msaa);
int msaa_for_index(int index);
int upscale2d_index(const Settings& settings);
int filtering_index(const Settings& settings);
// The render GPU entries ("Automatic", the adapters, maybe the missing one) and the
// selected entry.
struct GpuChoice {
    std::vector<std::string> entries;
    int selected = 0;
    bool missing_added = false;
};
GpuChoice render_gpu_choice(const std::vector<std::string>& adapters, const std::string& render_gpu);

// The CONTROLS page's combo indices and the gamepad line.
int keyboard_player_index(const Settings& settings);
std::string gamepads_line(const std::vector<std::string>& controller_names);

// The AUDIO page's marked device entry (0 = "System default").
int audio_device_index(const std::vector<std::string>& devices, const std::string& audio_device);

// The CHEATS page's toggle rule.
void toggle_cheat(Settings& settings, const std::string& id, bool on);

// The update tile's texts for a status.
std::string update_tile_title(int state);
std::string update_tile_subtitle(const UpdateStatus& status, const Settings& settings, bool can_install,
                                 bool yarrowgate);
