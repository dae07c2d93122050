// Starting other programs with an argument vector (never through a shell).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ChildOutput {
    int exit_status = -1;     // the exit code, or -1 when the child did not exit normally
    std::string output;       // what it wrote to standard output
};

// Starts program (looked up in PATH when it holds no "/") with the arguments, the
// caller's environment and folder, and no open files besides the standard streams.
// Returns false and the system's message in error when it could not start.
bool start_program(const std::string& program, const std::vector<std::string>& arguments, std::string& error);

// The same, then collects the child's standard output and waits for it.
std::optional<ChildOutput> run_program_for_output(const std::string& program,
                                                  const std::vector<std::string>& arguments, std::string& error);
