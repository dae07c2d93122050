// Everything start-up calls that belongs to other parts of the program. main fills what
// this build has; an entry that is not set is a part that is not in this build, and its
// step is passed over as each entry's comment says.
#pragma once

#include "frontend/src/rom/rom_verify.h"
#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/command_line.h"
#include "frontend/src/startup/event_loop.h"
#include "gamemodule/build_paths.h"
#include "guestos/src/callbacks.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SDL_Window;

struct StartupServices {
    // The launcher; returns 1 when the user quits. Not set: the game starts directly.
    int (*run_launcher)(Settings& settings) = nullptr;
    // The first-start build in the "preparing game files" window. Not set (or, under
    // --background, build_in_background not set): a missing module is a start-up error.
    // Either leaves a quit request that arrives during the build in SDL's queue: start-up
    // then ends after the build instead of starting the game.
    bool (*run_setup_window)(Settings& settings, std::string& error) = nullptr;
    // The first-start build with its progress lines on standard error (--background).
    bool (*build_in_background)(const gamemodule::BuildPaths& paths, const std::filesystem::path& rom,
                                std::string& error) = nullptr;
    // Update leftovers of the last install. Not set: nothing is removed.
    void (*cleanup_update_leftovers)() = nullptr;
    // Controller-pak folder. Not set: the paks' default.
    void (*set_pak_folder)(const std::filesystem::path& folder) = nullptr;
    // Vulkan driver choice for the render GPU name; fills the description.
    bool (*select_vulkan_driver)(const std::string& name, std::string& description) = nullptr;
    void (*set_widescreen_ratio)(double ratio) = nullptr;
    void (*set_widescreen_enabled)(bool enabled) = nullptr;
    // The in-game menu on the game window.
    void (*init_ingame_menu)(SDL_Window* window) = nullptr;
    // The runtime takes over the verified ROM image.
    void (*set_rom_contents)(std::vector<uint8_t>&& image) = nullptr;
    // Which event types keep their messages queued while the guest queue is full.
    void (*set_event_requeue_flags)(const std::array<uint8_t, 7>& flags) = nullptr;
    // Opens the game controller at a device index for the next free player slot.
    void (*open_gamepad)(int device_index) = nullptr;
    // The scripted-input parsers of the option pass (start-up adds the dump entry). Not
    // set: every scripted press is a usage error.
    ScriptedOptionParsers scripted;
    // The diagnostics of the command line that the input and audio take up (--wav,
    // --input-trace), right after the option pass.
    void (*apply_input_audio_options)(const CommandLineExtras& extras) = nullptr;
    // The renderer's diagnostics of the command line (--perf, --profile-gfx), once the log
    // is open.
    void (*start_diagnostics)(const CommandLineExtras& extras) = nullptr;
    // Guest memory is reserved, before the Game Start Thread starts.
    void (*guest_memory_ready)(uint8_t* rdram) = nullptr;

    // Callback groups of the front end and the renderer integration.
    guestos::RendererCallbacks renderer;
    guestos::AudioCallbacks audio;
    guestos::InputCallbacks input;
    guestos::EventsCallbacks events;

    SettingsEffects effects;
    EventLoopServices loop;
};

// What a test build may change: where the ROM comes from, which digest the game module
// must report, and whether the build kit counts as complete.
struct StartupConfig {
    RomSearch rom_search = default_rom_search();
    std::string expected_module_rom_sha256 = KESTRUNE_EXPECTED_ROM_SHA256;
    bool (*build_kit_present)(const gamemodule::BuildPaths& paths) = gamemodule::build_kit_present;
};
