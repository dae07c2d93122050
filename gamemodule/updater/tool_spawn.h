// Starting outside programs with an argument vector (no shell, no quoting).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Runs arguments[0] (a path) with its arguments in the working folder, standard output
// and error appended to the log file (lost when the log cannot be opened), no standard
// input; waits for it and returns its exit code, or -1 when it cannot be started.
// This is the updater's own runner, for use until the program's tool runner is wired in.
int run_tool_spawned(const std::vector<std::string>& arguments, const std::filesystem::path& working_folder,
                     const std::filesystem::path& log_file);

// Starts the program with the arguments and the current environment without waiting for
// it; true when it started.
bool spawn_program_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);
