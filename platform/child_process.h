// Starting other programs: always with an argument vector, never through a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ChildOutput {
    int exit_status = -1;     // the exit code, or -1 when the child did not exit normally
    std::string output;       // what it wrote to standard output
};

// Starts program (looked up in PATH when it holds no "/") with the arguments, the
// caller's environment and folder, and no open files besides the standard streams,
// without waiting for it. Returns false and the system's message in error when it could
// not start.
bool start_program(const std::string& program, const std::vector<std::string>& arguments, std::string& error);

// The same, then collects the child's standard output and waits for it.
std::optional<ChildOutput> run_program_for_output(const std::string& program,
                                                  const std::vector<std::string>& arguments, std::string& error);

// Runs arguments[0] (a path, not searched) with the given arguments in the working folder
// (the caller's when empty), with the current environment, no standard input, and standard
// output and error appended to the log file (created when missing; the program still runs
// when the log cannot be opened, its output lost). Waits for it and returns its exit code,
// 128 + the signal number when a signal ended it, or -1 when it could not be started.
// Safe to call from several threads at once. The program runs in a process group of its
// own, which is ended with everything in it when this program stops while it runs (exit,
// SIGINT, SIGTERM or SIGHUP without a handler of the program's own; the program itself,
// without its children, also when this program is killed).
int run_program_logged(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir,
                       const std::filesystem::path& log_file);

// Ends every logged program that is running now, with everything in its process group: for a
// program that ends itself at once (its own stop-signal handling), which runs no exit handlers.
// Safe in a signal handler.
void end_running_tools();

// The same with variables added to the child's environment: each entry "NAME=value"
// replaces the current environment's NAME, or is added. The program's own environment is
// not changed, so this is safe on any thread.
int run_program_logged_with_environment(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& working_dir,
                                        const std::filesystem::path& log_file,
                                        const std::vector<std::string>& extra_environment);

} // namespace platform
