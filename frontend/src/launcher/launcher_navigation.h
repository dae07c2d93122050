// The home screen's tiles and focus moves, the mapping of input to navigation commands,
// and the key script of KESTRUNE_LAUNCHER_SCRIPT.
#pragma once

#include <SDL2/SDL_events.h>

#include <optional>
#include <string>
#include <vector>

enum class NavCommand { none, activate, back, up, down, left, right };

enum class TileIcon { ball, monitor, gamepad, flame, speaker, cartridge, info, refresh };

struct TileRow {
    int index;      // home focus index
    float x, y, w, h;
    const char* label;
    TileIcon icon;
};

// The seven tiles (focus 0 to 6) and the update tile (focus 8), in canvas units.
const std::vector<TileRow>& launcher_tiles();

// Focus index 7: the option row's hit box.
constexpr float option_row_left = 110, option_row_top = 828, option_row_right = 560, option_row_bottom = 872;

// The hit box of a focus index 0 to 8: left, top, right, bottom.
struct HitBox {
    float left, top, right, bottom;
};
HitBox home_hit_box(int focus);

// The next focus index from focus 0 to 8 for a direction; other commands and indices
// leave it unchanged.
int move_home_focus(int focus, NavCommand direction);

// Return, Space, keypad Enter and the controller's A and Start activate; Escape,
// Backspace and B go back; the arrow keys and the D-pad move. Key repeats count.
NavCommand nav_command_for(const SDL_Event& event);

// A move of the left stick: Y beyond 20000 first, then X; none inside.
NavCommand stick_command(int left_x, int left_y);

struct ScriptKey {
    const char* name;
    SDL_Scancode scancode;
};
// "up", "down", "left", "right", "ok", "back", "space", "tab".
const std::vector<ScriptKey>& launcher_script_keys();

// The value split at every ","; empty pieces are skipped.
std::vector<std::string> parse_launcher_script(const std::string& value);

// The scancode of a script name (exact match), or none.
std::optional<SDL_Scancode> script_scancode(const std::string& name);

// Plays a launcher script: one entry per call when due. The first entry is due
// first_delay ms after start, each next one 500 ms after the previous.
class LauncherScript {
public:
    LauncherScript() = default;
    LauncherScript(std::vector<std::string> entries, unsigned start_ticks);
    // When an entry is due at now, takes it and pushes its key-down and key-up events
    // to the window (unknown names push nothing but use their slot).
    void tick(unsigned now, unsigned window_id);
    bool finished() const { return next_ >= entries_.size(); }

private:
    std::vector<std::string> entries_;
    size_t next_ = 0;
    unsigned due_ = 0;
};
