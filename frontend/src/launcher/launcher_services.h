// What the launcher and the in-game menu pages need from other parts of the program,
// handed in as one record so that the pages can be driven by fakes in tests.
#pragma once

#include "gamemodule/updater/updater_services.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_scancode.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The CONTROLS page's working copy of the input bindings. The front end's binding table
// sits behind it; the pages only ever go through these operations.
class BindingEditor {
public:
    struct Control {
        std::string id;
        std::string label;
    };

    virtual ~BindingEditor() = default;
    // The N64 controls in their fixed order.
    virtual std::vector<Control> controls() const = 0;
    virtual std::string game_action_label(const std::string& id) const = 0;
    virtual std::string keyboard_binding_text(const std::string& id) const = 0;
    virtual std::string gamepad_binding_label(const std::string& id) const = 0;
    // Makes the key or the gamepad input the control's only binding of its kind.
    virtual void bind_key(const std::string& id, SDL_Scancode key) = 0;
    virtual void bind_gamepad_input(const std::string& id, const std::string& input_name) = 0;
    virtual int& deadzone() = 0;
    // The default table (dead zone included).
    virtual void reset_to_defaults() = 0;
    // The defaults with the settings' binding keys over them.
    virtual void load_from(const std::map<std::string, std::string>& settings_keys) = 0;
    // Writes every binding key and the dead zone into the settings' keys.
    virtual void store_into(std::map<std::string, std::string>& settings_keys) const = 0;
    // The binding name of the first controller input held; empty when none.
    virtual std::string pressed_gamepad_input_name(SDL_GameController* pad) const = 0;
};

// One row of the cheat table as the CHEATS page shows it.
struct CheatPageRow {
    std::string id;
    std::string title;
    std::string description;
    int section = 0;   // 0 a cheat of the N64 game, 1 a PC enhancement
    int group = 0;     // 0 GAMEPLAY, 1 PLAYER APPEARANCE, 2 SPECIAL MODES
    std::string entry;
    bool available = true;
    std::string note;
};

// Progress of the first-start build as the setup window reads it.
struct SetupBuildSnapshot {
    float fraction = 0.0f;
    bool done = false;
    std::string stage;
};

// The first-start build run for the setup window: start() begins it on a thread of its
// own, snapshot() reads its progress, finish() joins it and returns success with the
// build's error text.
class SetupBuild {
public:
    virtual ~SetupBuild() = default;
    virtual bool start() = 0;
    virtual SetupBuildSnapshot snapshot() = 0;
    virtual bool finish(std::string& error) = 0;
};

struct LauncherServices {
    UpdaterServices updater;
    // A fresh binding editor; not set: the CONTROLS page says the bindings are missing.
    std::function<std::unique_ptr<BindingEditor>()> make_binding_editor;
    // The cheat table; not set: no rows.
    std::function<std::vector<CheatPageRow>()> cheat_rows;
    // Names of the system's display adapters for the render GPU list.
    std::function<std::vector<std::string>()> display_adapters;
    // The ROM file dialog.
    std::function<std::optional<std::filesystem::path>()> pick_rom_file;
    // Opens a web page in the browser.
    std::function<void(const std::string& url)> open_url;
    // The first-start build for the setup window (settings' ROM in, build out).
    std::function<std::unique_ptr<SetupBuild>(const std::filesystem::path& rom)> make_setup_build;
    // The UI font file.
    std::filesystem::path font_file;
    // The data folder shown on GAME FILES.
    std::function<std::filesystem::path()> data_folder;
};

// What this build has: the updater wired to the front end, the binding table, the cheat
// table, the zenity dialog, SDL's URL opener and the program's assets folder. The
// program sets the setup build and the display adapters (the renderer integration's).
LauncherServices default_launcher_services();

// The process-wide services that run_launcher and the in-game menu use; the defaults
// until set_launcher_services replaces them.
const LauncherServices& launcher_services();
void set_launcher_services(LauncherServices services);
