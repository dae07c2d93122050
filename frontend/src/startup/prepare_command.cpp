/*
 * Checks the ROM, tries the existing game module and builds a new one only when that does not
 * load, while writing messages for the launcher that started the program. The build runs on its
 * own thread and shares a BuildProgress with this one, which polls it and prints the changes. The
 * cheap checks come first, and each outcome leaves with its own exit code. Folders, digest, output
 * and polling interval come from a PrepareContext, so the same steps run for any set of folders.
 */
#include "frontend/src/startup/prepare_command.h"

#include "frontend/src/rom/rom_verify.h"
#include "frontend/src/settings/data_folder.h"
#include "gamemodule/build_paths.h"
#include "gamemodule/game_files_build.h"
#include "gamemodule/module_loader.h"
#include "gamemodule/ready_marker.h"
#include "kestrune/build_config.h"

#include <thread>
#include <vector>

namespace {

void write_line(const PrepareContext& context, const std::string& line) {
    std::fprintf(context.out, "%s\n", line.c_str());
    // A stream that goes to a pipe is usually buffered in blocks; without the flush the launcher
    // would see the lines late or all at once.
    std::fflush(context.out);
}

void write_progress(const PrepareContext& context, float fraction, const std::string& stage) {
    std::fprintf(context.out, "progress %.2f %s\n", double(fraction), stage.c_str());
    std::fflush(context.out);
}

// Runs the build on its thread and prints a progress line whenever the stage text or the
// whole percentage changes.
void watch_build(const PrepareContext& context, gamemodule::BuildProgress& progress) {
    std::string last_stage;
    int last_percent = 0;  // nothing to report before the build has begun
    for (;;) {
        // Read before the stage and the fraction: when it is true, the values read after it are
        // still compared and printed before the loop ends. Read last, it could end the loop with
        // the final change unreported.
        const bool done = progress.done.load();
        const std::string stage = gamemodule::build_stage(progress);
        const float fraction = progress.fraction.load();
        const int percent = int(fraction * 100.0f);
        // A fraction of 0.256 is 25 percent and prints as 0.26; 0.259 is still 25 and prints
        // nothing unless the stage changes. An empty stage does not count as a new one, but a new
        // percentage is printed even with an empty stage.
        if ((!stage.empty() && stage != last_stage) || percent != last_percent) {
            last_stage = stage;
            last_percent = percent;
            write_progress(context, fraction, stage);
        }
        if (done) return;
        std::this_thread::sleep_for(context.poll_interval);
    }
}

}  // namespace

// Works on its own copy and keeps the length: a carriage return with a line feed becomes two
// spaces.
std::string flatten_line_breaks(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

namespace {

int prepare_steps(const std::string& rom_path, const PrepareContext& context) {
    if (rom_path.empty()) {
        write_line(context,
                   "wrong-input game No ROM was given. Choose your VXL Kestrune (USA) ROM (.z64, .n64 or .v64).");
        return 2;
    }
    write_line(context, "progress 0.01 Checking your ROM");
    {
        // The image is needed only for the check. This block frees it before the build, which gets
        // the ROM's path and a verifier instead.
        std::vector<uint8_t> image;
        std::string error;
        if (!verify_rom(rom_path, image, error, context.expected_rom_sha256)) {
            write_line(context, "wrong-input game " + flatten_line_breaks(error) +
                                    ". This needs VXL Kestrune for the N64, USA release (.z64, .n64 or .v64).");
            return 2;
        }
    }

    const gamemodule::BuildPaths paths = gamemodule::make_build_paths(context.program_folder, context.data_folder);
    const gamemodule::GameModuleLocations where{context.data_folder, context.program_folder,
                                                context.expected_rom_sha256};
    std::string error;
    // Loading is the test of whether a build is needed. When it fails, error holds the reason,
    // which is printed below if there is no build kit either.
    if (gamemodule::load_game_module(where, error)) {
        gamemodule::write_ready_marker(paths);
        write_line(context, "progress 1 Already built");
        return 0;
    }
    if (!gamemodule::build_kit_present(paths)) {
        write_line(context, flatten_line_breaks(error));
        write_line(context,
                   "The setup files (setup and tools folders) are missing beside the program. Reinstall the game.");
        return 3;
    }

    const gamemodule::RomVerifier verifier = make_build_rom_verifier(context.expected_rom_sha256);
    gamemodule::BuildProgress progress;
    std::thread build = gamemodule::start_game_files_build(paths, rom_path, progress, verifier);
    watch_build(context, progress);
    // The build thread uses progress, a local of this function, so it must have ended before its
    // error text is read and before the function returns.
    if (build.joinable()) build.join();

    if (progress.ok.load()) {
        // A build that reports success still has to load; a failure here gets code 4, to tell it
        // from a failed build.
        if (gamemodule::load_game_module(where, error)) {
            write_line(context, "progress 1 Game files ready");
            return 0;
        }
        write_line(context, flatten_line_breaks(error));
        return 4;
    }

    const std::string marker = "\n\nDetails: ";
    // The marker has 11 characters, so a shorter text cannot contain it. For "Tool failed."
    // followed by the marker and "exit 2", at is 12: "Details: exit 2" is written first, then
    // "Tool failed." with the advice. Without a marker at is npos, and substr(0, at) takes the
    // whole text.
    const size_t at = progress.error.size() >= 11 ? progress.error.find(marker) : std::string::npos;
    if (at != std::string::npos) write_line(context, "Details: " + progress.error.substr(at + marker.size()));
    write_line(context, flatten_line_breaks(progress.error.substr(0, at)) +
                            " Press Set Up again; if it fails again, please report it with the details above.");
    return 1;
}

}  // namespace

int run_prepare(const std::string& rom_path, const PrepareContext& context) {
    // A folder that cannot be searched makes the module and kit checks raise; the command
    // still ends with a line and an exit code.
    try {
        return prepare_steps(rom_path, context);
    } catch (const std::filesystem::filesystem_error& e) {
        write_line(context, "The game files could not be checked: " + flatten_line_breaks(e.what()));
        return 1;
    }
}

int run_prepare_command(const std::string& rom_path) {
    PrepareContext context;
    context.program_folder = executable_folder();
    context.data_folder = data_folder();
    // The output stream and the polling interval keep their defaults, standard output and 200 ms.
    context.expected_rom_sha256 = KESTRUNE_EXPECTED_ROM_SHA256;
    return run_prepare(rom_path, context);
}
