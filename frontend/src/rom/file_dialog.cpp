/*
 * Runs the chooser as a child process and turns its exit status and output into a path or an empty
 * result.
 */
#include "frontend/src/rom/file_dialog.h"

#include "platform/child_process.h"

#include <cstdio>

std::optional<std::filesystem::path> pick_rom_file(const std::string& dialog_program) {
    std::string error;
    const std::optional<platform::ChildOutput> result = platform::run_program_for_output(
        dialog_program, {"--file-selection", "--file-filter=N64 ROM | *.z64 *.n64 *.v64"}, error);
    if (!result) {
        std::fprintf(stderr, "ROM file dialog could not start: %s\n", error.c_str());
        return std::nullopt;
    }
    // 0: a file was chosen; 1: cancelled; anything else: the dialog failed (no display).
    if (result->exit_status == 1) return std::nullopt;
    // Unlike a cancel, this leaves a line on standard error, though the caller gets the same empty
    // result.
    if (result->exit_status != 0) {
        std::fprintf(stderr, "ROM file dialog could not start: %s ended with status %d\n", dialog_program.c_str(),
                     result->exit_status);
        return std::nullopt;
    }
    std::string chosen = result->output;
    // The chooser ends its output with a line break, which would otherwise become part of the file
    // name.
    if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
    if (chosen.empty()) return std::nullopt;
    return std::filesystem::path(chosen);
}
