/*
 * Carries the settings into the run options and, through the callbacks of SettingsEffects, into
 * the rest of the program. At start, apply_settings_at_start() fills the video options only where
 * they still hold their "not chosen" value, and apply_command_line_overrides() must follow it to
 * replace input and cheat settings. During the run, apply_settings() stores and saves an edited
 * copy, reapplies volume, input and cheats, and signals video, widescreen and window changes only
 * when those settings differ.
 */
#include "frontend/src/startup/apply_settings.h"

#include <algorithm>
#include <cstdlib>

namespace {

// atoi gives 0 for text that does not start with a number, so callers clamp where 0 is out of
// range.
int to_int(const std::string& text) { return std::atoi(text.c_str()); }

bool has_key(const Settings& s, const char* key) { return s.other_keys.count(key) != 0; }

} // namespace

void apply_settings_at_start(const Settings& s, const CommandLineExtras& extras, RunOptions& o,
                             const SettingsEffects& fx) {
    if (fx.reload_bindings) fx.reload_bindings(s.other_keys);
    o.master_volume = s.master_volume;
    o.audio_device = s.audio_device;
    // One unit of scale is 240 lines, so a resolution of 720 becomes 3.0. Zero or less leaves the
    // scale not chosen.
    if (o.resolution_scale == 0 && s.resolution >= 1) o.resolution_scale = s.resolution / 240.0;
    if (o.msaa == 0) o.msaa = s.msaa;
    if (o.upscale_2d < 0 && has_key(s, "upscale2d"))
        o.upscale_2d = std::clamp(to_int(get_setting(s, "upscale2d")), -1, 2);
    if (o.three_point < 0 && has_key(s, "three_point"))
        o.three_point = to_int(get_setting(s, "three_point")) != 0 ? 1 : 0;
    if (fx.set_enabled_cheats) fx.set_enabled_cheats(s.cheats);
    // The file counts players from 1, the callback counts slots from 0: "2" gives slot 1, and "9"
    // is clamped to 4 and gives slot 3.
    if (has_key(s, "keyboard_player") && fx.set_keyboard_player)
        fx.set_keyboard_player(std::clamp(to_int(get_setting(s, "keyboard_player")), 1, 4) - 1);
    if (has_key(s, "controllers") && fx.set_controllers_always_four)
        fx.set_controllers_always_four(get_setting(s, "controllers") == "4");
    if (has_key(s, "pad_order")) pad_order_from_text(get_setting(s, "pad_order"), o.pad_order);
    // use_vulkan has no "not chosen" value, so this separate flag is needed to tell a command line
    // choice from the default 0.
    if (!extras.graphics_api_given && has_key(s, "graphics_api"))
        o.use_vulkan = get_setting(s, "graphics_api") == "vulkan";
}

void apply_command_line_overrides(const CommandLineExtras& x, RunOptions& o, const SettingsEffects& fx) {
    if (x.pad_order) pad_order_from_text(*x.pad_order, o.pad_order);
    if (x.keyboard_player != 0 && fx.set_keyboard_player)
        fx.set_keyboard_player(std::clamp(x.keyboard_player, 1, 4) - 1);
    if (x.controllers != 0 && fx.set_controllers_always_four) fx.set_controllers_always_four(x.controllers == 4);
    // These ids are passed without the saved ones. With no cheat on the command line the call is
    // skipped and the set passed at start stands.
    if (!x.cheats.empty() && fx.set_enabled_cheats) fx.set_enabled_cheats(x.cheats);
}

void apply_settings(Settings& live, LiveDisplayState& display, const Settings& edited, RunOptions& o,
                    const SettingsEffects& fx, const std::filesystem::path& settings_file) {
    // The window mode is compared as the settings hold it: the display's own mode may be a
    // remembered fullscreen kind (windowed after F11) or one that --fullscreen or the
    // big-picture mode chose without changing the settings.
    const bool widescreen_before = live.widescreen;
    const int window_mode_before = live.window_mode;
    const int window_mode_after = edited.window_mode;

    const bool video_change = live.resolution != edited.resolution || live.msaa != edited.msaa ||
                              get_setting(live, "upscale2d") != get_setting(edited, "upscale2d") ||
                              get_setting(live, "three_point") != get_setting(edited, "three_point");

    // The comparisons with the old settings have to be made before this line, since afterwards
    // live and edited are equal.
    live = edited;
    save_settings(live, settings_file);
    o.master_volume = live.master_volume;
    if (fx.reload_bindings) fx.reload_bindings(live.other_keys);

    const std::string keyboard_player = get_setting(live, "keyboard_player");
    if (!keyboard_player.empty() && fx.set_keyboard_player)
        fx.set_keyboard_player(std::clamp(to_int(keyboard_player), 1, 4) - 1);
    const std::string controllers = get_setting(live, "controllers");
    if (!controllers.empty() && fx.set_controllers_always_four) fx.set_controllers_always_four(controllers == "4");
    pad_order_from_text(get_setting(live, "pad_order"), o.pad_order);
    if (fx.set_enabled_cheats) fx.set_enabled_cheats(live.cheats);

    // The guard keeps command line choices alive: with --msaa 8, a volume edit leaves the 8
    // samples alone. Once one of the four video settings is edited, all four are taken from the
    // settings.
    if (video_change) {
        o.resolution_scale = live.resolution <= 0 ? 0.0 : live.resolution / 240.0;
        o.msaa = live.msaa;
        const std::string upscale = get_setting(live, "upscale2d");
        o.upscale_2d = upscale.empty() ? -1 : std::clamp(to_int(upscale), 0, 2);
        const std::string three_point = get_setting(live, "three_point");
        o.three_point = three_point.empty() ? -1 : (to_int(three_point) != 0 ? 1 : 0);
        if (fx.raise_video_settings_changed) fx.raise_video_settings_changed();
    }

    if (live.widescreen != widescreen_before) {
        if (fx.raise_widescreen_changed) fx.raise_widescreen_changed();
        // display still describes the window before the mode switch below, so a window that is
        // fullscreen at this point is not resized.
        if (!display.fullscreen && fx.resize_window_for_widescreen) fx.resize_window_for_widescreen();
    }

    if (window_mode_after != window_mode_before) {
        display.window_mode = window_mode_after;
        display.fullscreen = window_mode_after != 0;
        if (fx.set_window_fullscreen) fx.set_window_fullscreen(window_mode_after);
    }
}
