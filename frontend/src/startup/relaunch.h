// Starting the program file again as a new process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Starts program (the running program's own file when empty) with the arguments, each
// passed as it is (no shell, no quoting), the caller's environment and folder. Returns
// whether it started; the caller decides what happens to the running process.
bool relaunch_program(const std::vector<std::string>& arguments, const std::filesystem::path& program = {});
