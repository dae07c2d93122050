/*
 * Runs a command that does its job and ends the program, and returns the exit code for it. The
 * command's kind picks the branch; partition and the update commands are passed on with the
 * services they need, and prepare goes through a replaceable entry. A branch that breaks out of
 * the switch ends at the common "not available" answer.
 */
#include "frontend/src/startup/one_job_commands.h"

#include "frontend/src/launcher/updater_wiring.h"
#include "frontend/src/rom/rom_verify.h"
#include "frontend/src/startup/option_list.h"
#include "gamemodule/partition_command.h"
#include "gamemodule/updater/update_commands.h"
#include "kestrune/build_config.h"
#include "kestrune/game_module_api.h"

#include <cstdio>

OneJobServices one_job_services;

int run_one_job_command(const OneJobCommand& command, const OneJobServices& services) {
    switch (command.kind) {
    case OneJobKind::version:
        std::printf("kestrune runtime %s (game module API %u)\n", KESTRUNE_VERSION, KESTRUNE_GAME_MODULE_API_VERSION);
        std::fflush(stdout);
        return 0;
    case OneJobKind::help:
        std::fputs(option_list().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    case OneJobKind::partition: {
        gamemodule::RomVerifier verifier;
        verifier.verify_rom = [](const std::filesystem::path& path, std::vector<uint8_t>& image, std::string& error) {
            return verify_rom(path, image, error);
        };
        // Both arguments are required: at() throws std::out_of_range for a shorter list instead of
        // reading past its end.
        return gamemodule::run_partition_command(command.arguments.at(0), command.arguments.at(1), verifier);
    }
    case OneJobKind::check_update:
        return run_check_update_command(make_updater_services(), command.arguments);
    case OneJobKind::install_update:
        return run_install_update_command(make_updater_services(), command.arguments);
    case OneJobKind::prepare:
        // A missing ROM is passed on as an empty string, so the entry itself decides how to answer
        // it.
        if (services.prepare) return services.prepare(command.arguments.empty() ? std::string() : command.arguments[0]);
        break;
    }
    std::fprintf(stderr, "%s is not available in this build\n", command.name.c_str());
    return 1;
}
