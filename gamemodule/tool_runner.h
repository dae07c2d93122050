// Running one of the build kit's tools as a child process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gamemodule {

// Runs arguments[0] with the given arguments (passed as they are, no shell) in the working
// folder, with the program's current environment plus the extra "NAME=value" entries (which
// replace variables of the same name in the child only), no standard input, and standard output
// and error appended to the log file (created when missing; the tool still runs when the log
// cannot be opened). Waits for the tool and returns its exit code, 128 + the signal number
// when a signal ended it, or -1 when it could not be started. Safe to call from several
// threads at once.
int run_tool_logged(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir,
                    const std::filesystem::path& log_file, const std::vector<std::string>& extra_environment = {});

}  // namespace gamemodule
