/*
 * Runs the game files build on its own thread and blocks the caller until it ends, polling the
 * shared progress record and logging a line when the stage text changes.
 */
#include "frontend/src/startup/background_build.h"

#include "frontend/src/rom/rom_verify.h"
#include "gamemodule/game_files_build.h"
#include "kestrune/build_config.h"

#include <chrono>
#include <thread>
#include <vector>

bool build_game_files_in_background(const gamemodule::BuildPaths& paths, const std::filesystem::path& rom,
                                    std::string& error) {
    return build_game_files_in_background(paths, rom, error, KESTRUNE_EXPECTED_ROM_SHA256, stderr);
}

bool build_game_files_in_background(const gamemodule::BuildPaths& paths, const std::filesystem::path& rom,
                                    std::string& error, const std::string& expected_rom_sha256, std::FILE* log) {
    const gamemodule::RomVerifier verifier = make_build_rom_verifier(expected_rom_sha256);
    gamemodule::BuildProgress progress;
    std::thread build = gamemodule::start_game_files_build(paths, rom, progress, verifier);

    std::string last_stage;
    while (!progress.done.load()) {
        // A stage that begins and ends within one pause may never be logged.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string stage = gamemodule::build_stage(progress);
        if (stage == last_stage) continue;
        last_stage = stage;
        std::fprintf(log, "GAME MODULE %3.0f%% %s\n", double(progress.fraction.load()) * 100.0, stage.c_str());
        std::fflush(log);
    }
    // progress lives on this stack frame and is shared with the build thread, so the thread must
    // be joined before returning. The join also comes before error is read.
    if (build.joinable()) build.join();
    if (progress.ok.load()) return true;
    error = progress.error;
    return false;
}
