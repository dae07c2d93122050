/*
 * Turns keyboard, controller and stick input into navigation commands and moves a home screen
 * focus index through fixed tables. The index links the parts: the tables yield it, and the hit
 * box lookup turns it into canvas edges. A launcher script is split into names, and each tick that
 * finds an entry due looks its name up and queues a key press and release as SDL events. Those
 * have the same form that the keyboard mapping reads, so "ok" maps to activate just as Return
 * does.
 */
#include "frontend/src/launcher/launcher_navigation.h"

#include <SDL2/SDL.h>

const std::vector<TileRow>& launcher_tiles() {
    static const std::vector<TileRow> tiles = {
        {0, 110, 300, 440, 210, "PLAY GAME", TileIcon::ball},
        {1, 580, 300, 440, 210, "GRAPHICS", TileIcon::monitor},
        {2, 1050, 300, 440, 210, "CONTROLS", TileIcon::gamepad},
        {3, 110, 530, 440, 170, "CHEATS", TileIcon::flame},
        {4, 580, 530, 440, 170, "AUDIO", TileIcon::speaker},
        {5, 1050, 530, 440, 170, "GAME FILES", TileIcon::cartridge},
        {6, 580, 720, 440, 90, "ABOUT", TileIcon::info},
        {8, 1050, 720, 440, 90, "", TileIcon::refresh},
    };
    return tiles;
}

HitBox home_hit_box(int focus) {
    // Focus 7 has no entry in the tile list, so it is answered before the search. An index
    // matching nothing gets a zero-sized box.
    if (focus == 7) return {option_row_left, option_row_top, option_row_right, option_row_bottom};
    for (const TileRow& tile : launcher_tiles())
        if (tile.index == focus) return {tile.x, tile.y, tile.x + tile.w, tile.y + tile.h};
    return {0, 0, 0, 0};
}

int move_home_focus(int focus, NavCommand direction) {
    // Each table is indexed by the current focus, and an entry equal to its own index means no
    // move. Moves need not reverse: down from 3 gives 6, but up from 6 gives 4. A new focus index
    // needs an entry in all four tables and a wider range check below.
    static const int up[9] = {0, 1, 2, 0, 1, 2, 4, 6, 5};
    static const int down[9] = {3, 4, 5, 6, 6, 8, 7, 7, 7};
    static const int left[9] = {0, 0, 1, 3, 3, 4, 6, 7, 6};
    static const int right[9] = {1, 2, 2, 4, 5, 5, 8, 7, 8};
    if (focus < 0 || focus > 8) return focus;
    switch (direction) {
    case NavCommand::up: return up[focus];
    case NavCommand::down: return down[focus];
    case NavCommand::left: return left[focus];
    case NavCommand::right: return right[focus];
    default: return focus;
    }
}

NavCommand nav_command_for(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN) {
        switch (event.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER: return NavCommand::activate;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE: return NavCommand::back;
        case SDL_SCANCODE_UP: return NavCommand::up;
        case SDL_SCANCODE_DOWN: return NavCommand::down;
        case SDL_SCANCODE_LEFT: return NavCommand::left;
        case SDL_SCANCODE_RIGHT: return NavCommand::right;
        default: return NavCommand::none;
        }
    }
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START: return NavCommand::activate;
        case SDL_CONTROLLER_BUTTON_B: return NavCommand::back;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return NavCommand::up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return NavCommand::down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return NavCommand::left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return NavCommand::right;
        default: return NavCommand::none;
        }
    }
    return NavCommand::none;
}

NavCommand stick_command(int left_x, int left_y) {
    // SDL's Y axis grows downward, so negative is up. A diagonal such as (25000, -25000) gives up,
    // and exactly 20000 gives none.
    if (left_y < -20000) return NavCommand::up;
    if (left_y > 20000) return NavCommand::down;
    if (left_x < -20000) return NavCommand::left;
    if (left_x > 20000) return NavCommand::right;
    return NavCommand::none;
}

const std::vector<ScriptKey>& launcher_script_keys() {
    static const std::vector<ScriptKey> keys = {
        {"up", SDL_SCANCODE_UP},         {"down", SDL_SCANCODE_DOWN},     {"left", SDL_SCANCODE_LEFT},
        {"right", SDL_SCANCODE_RIGHT},   {"ok", SDL_SCANCODE_RETURN},     {"back", SDL_SCANCODE_ESCAPE},
        {"space", SDL_SCANCODE_SPACE},   {"tab", SDL_SCANCODE_TAB},
    };
    return keys;
}

std::vector<std::string> parse_launcher_script(const std::string& value) {
    std::vector<std::string> entries;
    // The added comma ends the last piece, so the loop needs no tail case. "up,,ok" yields "up"
    // and "ok"; spaces are kept and would prevent a name match.
    std::string text = value + ",";
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        if (comma > start) entries.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return entries;
}

std::optional<SDL_Scancode> script_scancode(const std::string& name) {
    for (const ScriptKey& key : launcher_script_keys())
        if (name == key.name) return key.scancode;
    return std::nullopt;
}

LauncherScript::LauncherScript(std::vector<std::string> entries, unsigned start_ticks)
    : entries_(std::move(entries)), due_(start_ticks + 1500) {}

void LauncherScript::tick(unsigned now, unsigned window_id) {
    // The signed difference keeps the test right when the millisecond counter wraps: due
    // 4294967290 and now 5 differ by 11, so the entry is due.
    if (finished() || static_cast<int>(now - due_) < 0) return;
    const std::string& name = entries_[next_++];
    // Counting from now rather than from the old due time keeps a late tick from releasing a burst
    // of entries.
    due_ = now + 500;
    const std::optional<SDL_Scancode> scancode = script_scancode(name);
    if (!scancode) return;
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.windowID = window_id;
    event.key.repeat = 0;
    event.key.keysym.scancode = *scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(*scancode);
    event.key.keysym.mod = KMOD_NONE;
    event.key.timestamp = now;
    SDL_PushEvent(&event);
    // SDL_PushEvent copies the event, so the same struct can be reused for the release.
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}
