// The one-job command --prepare ROM: the outside launcher's way to have the game files
// checked and, when needed, built. One message a line on standard output ("progress
// <fraction> <text>", "wrong-input game <text>", or a failure text) and the exit code: 0
// ready, 1 the build failed or the game files could not be checked, 2 wrong or missing ROM,
// 3 no build kit, 4 the built module does not load.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

// Where --prepare looks and writes; run_prepare_command fills it from the running program.
struct PrepareContext {
    std::filesystem::path program_folder;
    std::filesystem::path data_folder;
    std::string expected_rom_sha256;             // the ROM check's and the loader's digest
    std::FILE* out = stdout;                     // the message lines
    std::chrono::milliseconds poll_interval{200};
};

// The command with the program's folders and the build's ROM digest.
int run_prepare_command(const std::string& rom_path);

// The command's steps for any folders and digest.
int run_prepare(const std::string& rom_path, const PrepareContext& context);

// The text with every line feed and carriage return replaced by a space.
std::string flatten_line_breaks(std::string text);
