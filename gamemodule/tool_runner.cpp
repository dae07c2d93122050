/*
 * Passes the call straight to the platform layer's process runner and hands back its result
 * unchanged, keeping platform headers away from callers.
 */
#include "gamemodule/tool_runner.h"

#include "platform/child_process.h"

namespace gamemodule {

int run_tool_logged(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir,
                    const std::filesystem::path& log_file, const std::vector<std::string>& extra_environment) {
    return platform::run_program_logged_with_environment(arguments, working_dir, log_file, extra_environment);
}

}  // namespace gamemodule
