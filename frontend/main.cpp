// The program's entry: the crash report first, then start-up with the pieces this build has.
#include "frontend/src/command_line.h"
#include "frontend/src/crash_report.h"
#include "frontend/src/input_audio_wiring.h"
#include "frontend/src/program_startup.h"
#include "frontend/src/updater_wiring.h"
#include "gamemodule/updater/update_cleanup.h"

int main(int argc, char** argv) {
    install_crash_handler();

    StartupServices services;
    services.cleanup_update_leftovers = [] { cleanup_update_leftovers(make_updater_services()); };
    wire_input_and_audio(services);
    // Set here as their parts arrive: the launcher, the first-start build (setup window
    // and --background progress), --prepare (one_job_services.prepare), the
    // in-game menu, and the renderer integration (its context factory, Vulkan driver
    // choice and widescreen geometry). Until the renderer's factory is set the game runs
    // with a context that draws nothing.
    return run_program(command_line_words(argc, argv), StartupConfig{}, services);
}
