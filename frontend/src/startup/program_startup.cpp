/*
 * Takes the program from its command line to the running event loop. Options, data folder, log,
 * settings, SDL, launcher, ROM and game module are dealt with in that order, and a failure or a
 * closed launcher returns an exit code on the way. After that come the window, the callbacks and
 * guest memory, and last the game thread, which uses all of them. Services that the caller left
 * unset are filled with defaults first. The event loop then works on state that lives in
 * run_program.
 */
#include "frontend/src/startup/program_startup.h"

#include "frontend/src/input/gamepad_mappings.h"
#include "frontend/src/input/virtual_pad_attach.h"
#include "frontend/src/log/fatal_error.h"
#include "frontend/src/log/log_output.h"
#include "frontend/src/log/message_box.h"
#include "frontend/src/log/thread_stacks.h"
#include "frontend/src/settings/data_folder.h"
#include "frontend/src/settings/run_options.h"
#include "frontend/src/settings/yarrowgate.h"
#include "frontend/src/startup/apply_settings.h"
#include "frontend/src/startup/command_line.h"
#include "frontend/src/startup/display_decisions.h"
#include "frontend/src/startup/dump_requests.h"
#include "frontend/src/startup/exit_codes.h"
#include "frontend/src/startup/frontend_flags.h"
#include "frontend/src/startup/game_start_thread.h"
#include "frontend/src/startup/game_window.h"
#include "frontend/src/startup/headless_renderer.h"
#include "frontend/src/startup/one_job_commands.h"
#include "frontend/src/startup/option_list.h"
#include "frontend/src/startup/relaunch.h"
#include "frontend/src/startup/stop_signals.h"
#include "gamemodule/module_loader.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/function_table.h"
#include "guestos/src/process_flags.h"
#include "guestos/src/thread_names.h"
#include "platform/child_process.h"
#include "platform/guest_memory.h"
#include "runtime/src/controller_pak.h"
#include "runtime/src/rom_image.h"
#include "runtime/src/runtime_start.h"
#include "runtime/src/save_paths.h"
#include "runtime/src/save_writer.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Settings under --background: the defaults, never written back.
Settings background_settings() { return Settings{}; }

// The locations take the data folder first and the program folder second, while make_build_paths
// takes them the other way round. Both are paths, so a swap would compile without complaint.
const GameModuleApi* load_module(const StartupConfig& config, std::string& error) {
    return gamemodule::load_game_module({data_folder(), executable_folder(), config.expected_module_rom_sha256},
                                        error);
}

// The game module, built first when it is missing and the build kit is complete.
const GameModuleApi* provide_game_module_steps(const StartupConfig& config, StartupServices& services,
                                               Settings& settings, const CommandLineExtras& extras) {
    std::string error;
    if (const GameModuleApi* api = load_module(config, error)) return api;

    const gamemodule::BuildPaths paths = gamemodule::make_build_paths(executable_folder(), data_folder());
    // Each mode has its own builder: one without a window for the background, the setup window
    // otherwise. An unset entry means that this mode cannot build.
    const bool can_build = extras.background ? services.build_in_background != nullptr
                                             : services.run_setup_window != nullptr;
    if (!config.build_kit_present(paths) || !can_build) {
        // The error is still the loader's reason from the first attempt, as nothing has been
        // built.
        show_fatal_error(error);
        return nullptr;
    }
    std::fprintf(stderr, "GAME MODULE building from the ROM into %s\n", paths.module_file.c_str());
    // The steady clock keeps the measured time right even when the system's clock is set during a
    // long build.
    const auto started = std::chrono::steady_clock::now();
    const bool built = extras.background ? services.build_in_background(paths, settings.rom, error)
                                         : services.run_setup_window(settings, error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "GAME MODULE build %s in %.1f s\n", built ? "ok" : "FAILED", seconds);
    if (built) {
        if (const GameModuleApi* api = load_module(config, error)) return api;
    }
    // Reached after a failed build and after a module that was built but does not load; error
    // holds the text of whichever step failed last.
    show_fatal_error(error);
    return nullptr;
}

// The same; a folder that cannot be searched is a start-up error like any other.
const GameModuleApi* provide_game_module(const StartupConfig& config, StartupServices& services, Settings& settings,
                                         const CommandLineExtras& extras) {
    try {
        return provide_game_module_steps(config, services, settings, extras);
    } catch (const std::filesystem::filesystem_error& e) {
        show_fatal_error(std::string("The game files could not be checked: ") + e.what());
        return nullptr;
    }
}

// A quit request (Ctrl+C, closing a window) waiting in SDL's queue; it stays there.
bool quit_request_pending() {
    // Peeking alone sees only what is already queued; the pump first collects what the system has
    // delivered since. A negative result, SDL's error, counts as no request.
    SDL_PumpEvents();
    SDL_Event event;
    return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void sdl_hints(const CommandLineExtras& extras) {
    // An explicit --focus wins over the background's wish not to take activation.
    if (extras.background && !extras.focus) SDL_SetHint("SDL_WINDOW_NO_ACTIVATION_WHEN_SHOWN", "1");
    // Without this hint SDL drops gamepad input while the window is not focused.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

void register_callback_groups(const GameModuleApi& api, const StartupServices& services) {
    // Built on the first call only: a later call with another module would still register the
    // first one's functions. The reference to api is used only while this initializer runs.
    static const guestos::RspCallbacks rsp = [&api] {
        guestos::RspCallbacks callbacks;
        callbacks.init = api.rsp_init;
        callbacks.run_task = api.rsp_run_task;
        return callbacks;
    }();
    guestos::RendererCallbacks renderer = services.renderer;
    guestos::ErrorCallbacks error;
    error.show_error = show_fatal_error;
    guestos::set_callbacks(rsp, renderer, services.audio, services.input, guestos::GfxCallbacks{}, services.events,
                           error, guestos::ThreadsCallbacks{});
}

// The live settings, for the window effects of applying edited settings.
const Settings* live_settings = nullptr;

// The front end's own defaults for what the caller left unset.
void fill_own_services(StartupServices& services) {
    // Only empty entries are filled, so whatever the caller has wired stays. The lambdas capture
    // nothing and reach changing state through globals such as live_settings and game_window.
    SettingsEffects& fx = services.effects;
    if (!fx.raise_widescreen_changed) fx.raise_widescreen_changed = [] { widescreen_changed.exchange(1); };
    if (!fx.raise_video_settings_changed) fx.raise_video_settings_changed = [] { video_settings_changed.exchange(1); };
    if (!fx.resize_window_for_widescreen)
        fx.resize_window_for_widescreen = [] {
            // Does nothing until run_program has loaded the settings and set the pointer.
            if (live_settings) resize_window_for_widescreen(live_settings->widescreen, run_options.aspect_ratio);
        };
    if (!fx.set_window_fullscreen)
        fx.set_window_fullscreen = [](int window_mode) {
            // Turns the single mode number into the state the window code takes: 0 gives {false,
            // 0}, a window, and 2 gives {true, 2}, exclusive fullscreen.
            set_window_fullscreen(LiveDisplayState{window_mode != 0, window_mode});
        };

    EventLoopServices& loop = services.loop;
    // This is a copy, so it has to come after the defaults above; an entry filled in later would
    // be missing from the loop's effects.
    loop.effects = fx;
    if (!loop.open_gamepad) loop.open_gamepad = services.open_gamepad;
    if (!loop.ram_dump_tick) loop.ram_dump_tick = [](const uint8_t* rdram) { ram_dump_tick(rdram); };
    if (!loop.save_settings) loop.save_settings = [](const Settings& s) { return save_settings(s); };
    if (!loop.relaunch_into_launcher) loop.relaunch_into_launcher = [] { return relaunch_program({"--launcher"}); };
    if (!loop.set_window_fullscreen) loop.set_window_fullscreen = set_window_fullscreen;
    if (!loop.resize_window_for_widescreen) loop.resize_window_for_widescreen = resize_window_for_widescreen;
    if (!services.renderer.create_render_context)
        services.renderer.create_render_context = create_headless_renderer_context;
    if (!services.set_event_requeue_flags) services.set_event_requeue_flags = guestos::set_event_requeue_flags;
    if (!services.set_rom_contents) services.set_rom_contents = runtime::set_rom_contents;
    if (!services.set_pak_folder) services.set_pak_folder = runtime::set_controller_pak_folder;
    if (!loop.raise_game_exit_requested)
        loop.raise_game_exit_requested = [] {
            guestos::game_exit_requested.exchange(1);
            runtime::flush_controller_paks(); // the process ends without running exit handlers
        };

    GameBootServices& boot = game_boot_services;
    if (!boot.set_thread_name) boot.set_thread_name = guestos::set_native_thread_name;
    if (!boot.init_runtime) boot.init_runtime = runtime::init_runtime;
    if (!boot.copy_rom_to_rdram) boot.copy_rom_to_rdram = runtime::copy_rom_to_rdram;
    // The runtime takes the save location as values: the runtime folder and the game id.
    if (!boot.init_saving) {
        boot.init_saving = [](uint8_t* rdram) {
            // The folder is read when the game thread boots, not when this entry is filled:
            // run_program sets runtime_data_folder only later. The location must be set before
            // init_saving uses it.
            runtime::set_save_location(runtime_data_folder, make_game_id());
            runtime::init_saving(rdram);
        };
    }
    if (!boot.raise_game_started) boot.raise_game_started = [] { guestos::game_started.exchange(1); };
    if (!boot.boot_failed)
        boot.boot_failed = [] {
            // The code is stored before the quit flag is raised, so whoever sees the flag finds
            // the failure code already there.
            run_exit_code.store(exit_start_failed);
            quit_requested.exchange(1);
        };
}

// The event loop's services, for the stop-signal watcher's end of the process.
const EventLoopServices* stop_loop_services = nullptr;

// How long a stop signal's quit request may wait for the event loop (or the launcher, or a
// message box) before the process is ended without it.
constexpr std::chrono::milliseconds stop_signal_grace{400};

// Call it after fill_own_services: the watcher gets a copy of the loop's services, and entries set
// afterwards would not reach it.
void watch_for_stop_signals(const EventLoopServices& loop) {
    // A copy that is never freed: the watcher may still use it while the process exits.
    stop_loop_services = new EventLoopServices(loop);
    watch_stop_signals(
        [] {
            // A first-start build may be running its tools: they end with the program.
            platform::end_running_tools();
            end_process_now(*stop_loop_services);
        },
        stop_signal_grace);
}

} // namespace

// Returns an exit code for every end before the event loop. The settings, display and loop state
// are locals that other code reaches through pointers, so they must stay in this frame for as long
// as the game runs.
int run_program(const std::vector<std::string>& words, const StartupConfig& config, StartupServices& services) {
    // Handled before anything else, so these commands open no log, load no settings and start no
    // SDL here.
    if (const std::optional<OneJobCommand> command = find_one_job_command(words))
        return run_one_job_command(*command);

    fill_own_services(services);
    CommandLineExtras extras;
    std::string error;
    ScriptedOptionParsers parsers = services.scripted;
    // The caller's scripted parsers come without the dump entry; it is added to a copy, and
    // services.scripted stays as it was.
    parsers.add_dump_request = add_dump_request;
    // Failures come in three kinds. A refused value prints just its reason, an unknown option
    // prints the option list as well, and both return the code for refused options. Anything else
    // is shown as a fatal error and returns the start-up failure code.
    if (!parse_run_options(words, run_options, extras, parsers, error)) {
        // A mistyped option is no ROM path: nothing is read, started or saved.
        if (extras.refused_value) {
            std::fprintf(stderr, "kestrune: %s\n", error.c_str());
            return exit_refused_option;
        }
        if (!extras.refused_option.empty()) {
            std::fprintf(stderr, "kestrune: %s\n\n%s", error.c_str(), option_list().c_str());
            return exit_refused_option;
        }
        show_fatal_error(error);
        return exit_start_failed;
    }
    // Nobody answers a message box in the background: it would only hold the program open.
    if (extras.background) switch_off_message_boxes();
    watch_for_stop_signals(services.loop);
    if (services.apply_input_audio_options) services.apply_input_audio_options(extras);
    // A ROM named by Yarrowgate is treated as the choice already made, so the launcher is skipped,
    // unless --launcher asks for it.
    if (launched_by_yarrowgate() && !extras.rom_path.empty() && !extras.launcher) extras.no_launcher = true;

    // Everything the program writes goes into the data folder, the log first: a folder
    // that cannot take it ends start-up here, with the reason on the caller's standard
    // error and in a message box.
    if (const std::string problem = data_folder_problem(data_folder()); !problem.empty()) {
        // The log is not open yet, so the notes collected for it would otherwise be lost.
        std::fputs(take_pending_log_notes().c_str(), stderr);
        show_fatal_error(problem);
        return exit_start_failed;
    }
    open_log(extras.console);
    if (launched_by_yarrowgate()) {
        const char* version = std::getenv("YARROWGATE_VERSION");
        std::fprintf(stderr, "YARROWGATE %s mode=%s data=%s\n", version ? version : "?",
                     is_big_picture_mode() ? "bigpicture" : "desktop", data_folder().c_str());
    }
    if (services.start_diagnostics) services.start_diagnostics(extras);
    if (extras.sample_seconds >= 1) std::thread(stack_sample_thread, extras.sample_seconds).detach();
    // Must be set before the game thread starts, because the default init_saving reads it there.
    runtime_data_folder = data_folder() / "kestrune_data";

    Settings settings = extras.background ? background_settings() : load_settings();
    live_settings = &settings;

    // SDL requires this before SDL_Init in a program that supplies its own main instead of SDL's.
    SDL_SetMainReady();
    // Set before SDL starts, so that they already apply when the gamepad support and the window
    // are created.
    sdl_hints(extras);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
        show_fatal_error(SDL_GetError());
        return exit_start_failed;
    }
    load_gamepad_mappings(executable_folder(), data_folder());
    log_unsupported_joysticks();
    if (!extras.background && services.cleanup_update_leftovers) services.cleanup_update_leftovers();

    fs::path command_line_rom = extras.rom_path;
    // --background rules the launcher out whatever else is given, and --no-launcher beats
    // --launcher. --launcher in turn beats skip_launcher from the settings.
    const bool show_launcher = !extras.background && !extras.no_launcher && (extras.launcher || !settings.skip_launcher);
    if (show_launcher && services.run_launcher) {
        // The launcher works on the settings, so a ROM from the command line is put there, as an
        // absolute path that does not depend on the working directory.
        if (!command_line_rom.empty()) settings.rom = fs::absolute(command_line_rom);
        // A result of 1 means that the launcher was closed without starting the game, which is a
        // normal end.
        if (services.run_launcher(settings) == 1) {
            SDL_Quit();
            return exit_closed;
        }
        // From here on the ROM in the settings counts, as the user may have picked another one in
        // the launcher.
        command_line_rom.clear();
    }

    std::vector<uint8_t> rom_image;
    // A copy, so that the message entry can be cleared without changing the caller's
    // configuration.
    RomSearch rom_search = config.rom_search;
    if (extras.background) rom_search.show_message = nullptr;   // failures go to the log only
    if (!find_and_verify_rom(command_line_rom, settings.rom, !extras.background, rom_image, rom_search))
        return exit_start_failed;
    std::fprintf(stderr, "ROM %s (SHA-256 verified)\n", settings.rom.c_str());

    const GameModuleApi* api = provide_game_module(config, services, settings, extras);
    if (!api) return exit_start_failed;
    // A build can take long, and a close or Ctrl+C during it may still be waiting in the queue.
    // Without this check the game window would open first.
    if (quit_request_pending()) {
        std::fprintf(stderr, "QUIT requested while the game files were prepared: the game does not start\n");
        SDL_Quit();
        return exit_closed;
    }

    // --pak-dir wins. A background run without it sets no folder, which keeps it out of the user's
    // saves.
    if (services.set_pak_folder) {
        if (extras.pak_dir) services.set_pak_folder(*extras.pak_dir);
        else if (!extras.background) services.set_pak_folder(data_folder() / "saves");
    }
    // The order gives the command line the last word: overrides are applied on top of the
    // settings. A background run gets the overrides alone.
    if (!extras.background) apply_settings_at_start(settings, extras, run_options, services.effects);
    apply_command_line_overrides(extras, run_options, services.effects);

    // The command line's GPU comes first, then the one in the settings; a background run without
    // the option passes an empty name.
    const std::string gpu_name =
        extras.render_gpu ? *extras.render_gpu : (extras.background ? std::string() : settings.render_gpu);
    if (services.select_vulkan_driver) {
        std::string description;
        // The flag is only ever switched on here; when the selection fails, use_vulkan keeps its
        // value. The description is logged either way.
        if (services.select_vulkan_driver(gpu_name, description)) run_options.use_vulkan = 1;
        std::fprintf(stderr, "RENDER_GPU %s\n", description.c_str());
    }

    LiveDisplayState display;
    display.window_mode = decide_window_mode(settings.window_mode, extras, is_big_picture_mode());
    display.fullscreen = display.window_mode != 0;

    decide_widescreen(settings, run_options, extras.background);
    if (services.set_widescreen_ratio) services.set_widescreen_ratio(run_options.aspect_ratio);
    if (services.set_widescreen_enabled) services.set_widescreen_enabled(run_options.widescreen != 0);
    if (run_options.widescreen) std::fprintf(stderr, "WIDESCREEN ratio=%.4f\n", run_options.aspect_ratio);

    // A start that failed earlier does not get this far, so it does not write the settings here.
    if (!extras.background) save_settings(settings);
    // The image is moved, not copied; nothing below may read rom_image.
    if (services.set_rom_contents) services.set_rom_contents(std::move(rom_image));

    if (!open_game_window(run_options)) {
        show_fatal_error(SDL_GetError());
        return exit_start_failed;
    }
    // The window is created as a normal one, so fullscreen is a second step after it exists.
    if (display.fullscreen) set_window_fullscreen(display);
    if (extras.focus) SDL_RaiseWindow(game_window);
    if (!extras.background && services.init_ingame_menu) services.init_ingame_menu(game_window);

    attach_virtual_pads(extras.virtual_pads, services.open_gamepad);
    if (services.open_gamepad) {
        // These are SDL's device indices, from 0 up to the count, not instance ids. SDL answers an
        // error with a negative count, and the loop then does not run.
        for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) services.open_gamepad(i);
    }

    // The renderer integration draws into the SDL window; the thread is the window's owner.
    guestos::WindowHandle window;
    window.window = game_window;
    // The kernel's id of this thread, which is not the same value as a pthread handle.
    window.thread_id = static_cast<uint64_t>(syscall(SYS_gettid));

    if (api->rsp_init) api->rsp_init();
    if (api->set_host_callbacks) {
        // Static because the module is given its address: a local would be gone at the end of this
        // block.
        static const GameModuleHostCallbacks host{gamemodule::rsp_microcode_for_task};
        api->set_host_callbacks(&host);
    }
    // Registered before the game thread exists, so the game's code cannot run ahead of its
    // callbacks.
    register_callback_groups(*api, services);
    if (services.set_event_requeue_flags) services.set_event_requeue_flags({1, 1, 1, 0, 0, 0, 1});

    const platform::GuestMemory memory = platform::reserve_guest_memory();
    if (!memory.base) {
        show_fatal_error("Failed to allocate RDRAM");
        return exit_start_failed;
    }
    uint8_t* rdram = memory.base;
    // The input code learns the address of guest memory here, before the game thread can ask it
    // for anything.
    if (services.guest_memory_ready) services.guest_memory_ready(rdram);
    guestos::load_function_table(*api);

    std::thread game_start = start_game_start_thread(rdram, window, api->entry);
    // Destroying a std::thread that is still joinable ends the process, so the thread is released;
    // it runs on by itself beside the event loop.
    game_start.detach();

    // The loop gets pointers to the locals above, so changes it makes to the settings or the
    // display state act on the same objects. It runs on the thread that started SDL's video, where
    // SDL expects events to be handled.
    EventLoopState state;
    state.background = extras.background;
    state.settings = &settings;
    state.display = &display;
    state.options = &run_options;
    state.rdram = rdram;
    run_event_loop(state, services.loop);
}
