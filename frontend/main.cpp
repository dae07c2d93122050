// The program's entry: one-job commands first, then the run options.
#include "frontend/src/command_line.h"
#include "frontend/src/prepare_command.h"
#include "frontend/src/run_options.h"
#include "kestrune/build_config.h"
#include "kestrune/game_module_api.h"

#include <cstdio>

namespace {

int run_one_job_command(const OneJobCommand& command) {
    if (command.kind == OneJobKind::version) {
        std::printf("kestrune runtime %s (game module API %u)\n", KESTRUNE_VERSION, KESTRUNE_GAME_MODULE_API_VERSION);
        std::fflush(stdout);
        return 0;
    }
    if (command.kind == OneJobKind::prepare) return run_prepare_command(command.arguments.empty() ? "" : command.arguments[0]);
    std::fprintf(stderr, "%s is not available in this build\n", command.name.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> words = command_line_words(argc, argv);
    if (const std::optional<OneJobCommand> command = find_one_job_command(words)) return run_one_job_command(*command);

    CommandLineExtras extras;
    std::string error;
    if (!parse_run_options(words, run_options, extras, ScriptedOptionParsers{}, error)) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }

    std::fprintf(stderr, "kestrune: the game cannot start in this build yet\n");
    return 1;
}
