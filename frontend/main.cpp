// The program's entry: the crash report first, then start-up with the pieces this build has.
#include "frontend/src/launcher/launcher.h"
#include "frontend/src/launcher/launcher_services.h"
#include "frontend/src/launcher/setup_window.h"
#include "frontend/src/launcher/updater_wiring.h"
#include "frontend/src/input/host_services.h"
#include "frontend/src/log/crash_report.h"
#include "frontend/src/startup/background_build.h"
#include "frontend/src/startup/command_line.h"
#include "frontend/src/startup/game_files_setup_build.h"
#include "frontend/src/startup/input_audio_wiring.h"
#include "frontend/src/startup/one_job_commands.h"
#include "frontend/src/startup/prepare_command.h"
#include "frontend/src/startup/program_startup.h"
#include "gamemodule/updater/update_cleanup.h"
#include "integration/src/context/ro64_context.h"
#include "integration/src/diagnostics/gfx_profiler.h"
#include "integration/src/diagnostics/perf_trace.h"
#include "integration/src/menu/ingame_menu.h"
#include "integration/src/vulkan_drivers/vulkan_driver_selection.h"
#include "integration/src/widescreen_settings.h"
#include "platform/file_size_signal.h"

namespace {

// The two outputs are independent: each one starts only if its path was given, and with neither
// this does nothing.
void start_diagnostics(const CommandLineExtras& extras) {
    if (extras.perf_path) perf_open(*extras.perf_path);
    if (extras.profile_gfx_path) start_gfx_profiler(*extras.profile_gfx_path);
}

// Keeps the order and any duplicates of the adapter list, so a position here matches the same
// position there.
std::vector<std::string> display_adapter_names() {
    std::vector<std::string> names;
    for (const DisplayAdapter& adapter : list_display_adapters()) names.push_back(adapter.name);
    return names;
}

} // namespace

// Fills the service tables with this build's functions and then hands control to run_program. All
// wiring has to be done before that last call, as nothing after it runs until the program is
// finished.
int main(int argc, char** argv) {
    install_crash_handler();
    // By default, exceeding the file size limit raises a signal that ends the process.
    platform::ignore_file_size_signal();
    const std::vector<std::string> words = command_line_words(argc, argv);
    // The drivers are asked in a child forked now, while this is the only thread.
    if (!find_one_job_command(words)) start_display_adapter_scan();

    StartupServices services;
    // The updater services are made when the cleanup is run, not while the table is being filled.
    services.cleanup_update_leftovers = [] { cleanup_update_leftovers(make_updater_services()); };
    services.run_launcher = run_launcher;
    services.run_setup_window = run_setup_window;
    services.build_in_background = build_game_files_in_background;
    wire_input_and_audio(services);
    // This table is a global and not part of services, so it is set directly instead of being
    // passed to run_program.
    one_job_services.prepare = run_prepare_command;
    services.start_diagnostics = start_diagnostics;
    services.select_vulkan_driver = select_vulkan_driver;
    services.renderer.create_render_context = create_ro64_context;
    services.set_widescreen_ratio = set_widescreen_ratio;
    services.set_widescreen_enabled = set_widescreen_enabled;
    services.init_ingame_menu = init_ingame_menu;
    services.loop.menu_handle_event = [](const SDL_Event& event, Settings& live) {
        return ingame_menu_handle_event(event, live);
    };
    // Adapts the menu's returned result to the out parameter that the loop's callback takes.
    services.loop.menu_poll_close = [](MenuCloseResult& out) { out = ingame_menu_poll_close(); };
    services.loop.clear_menu_pause_request = [] { clear_menu_pause_request(); };
    // Starts from the current table and replaces three entries, so the others keep their values.
    // The changes sit in a local copy until set_host_services is called.
    HostServices host = host_services();
    host.perf_event = perf_event;
    host.menu_pause_requested = menu_pause_requested;
    host.menu_blocks_input = ingame_menu_blocks_input;
    set_host_services(host);

    // Same pattern: the defaults stay in place except for the adapter names and the setup build.
    LauncherServices launcher = default_launcher_services();
    launcher.display_adapters = display_adapter_names;
    // Called with the chosen path, so each call makes a build for that ROM.
    launcher.make_setup_build = [](const std::filesystem::path& rom) { return make_game_files_setup_build(rom); };
    // The table is moved from here, so later changes to launcher would have no effect.
    set_launcher_services(std::move(launcher));

    // The result becomes the process exit code.
    return run_program(words, StartupConfig{}, services);
}
