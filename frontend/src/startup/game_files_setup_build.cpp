/*
 * Runs the game-files build on a worker thread behind the SetupBuild interface, so that its caller
 * can watch it. Starting launches the thread, snapshots read the shared progress while it works,
 * and finishing waits for it and reports the outcome. One object serves one build.
 */
#include "frontend/src/startup/game_files_setup_build.h"

#include "frontend/src/rom/rom_verify.h"
#include "frontend/src/settings/data_folder.h"
#include "gamemodule/game_files_build.h"
#include "kestrune/build_config.h"

#include <thread>

namespace {

class GameFilesSetupBuild final : public SetupBuild {
public:
    GameFilesSetupBuild(const gamemodule::BuildPaths& paths, const std::filesystem::path& rom,
                        const std::string& expected_rom_sha256)
        : paths_(paths), rom_(rom), verifier_(make_build_rom_verifier(expected_rom_sha256)) {}

    ~GameFilesSetupBuild() override {
        // Destroying a joinable std::thread terminates the program, so closing early waits for the
        // build to end; it does not cancel it.
        if (thread_.joinable()) thread_.join();
    }

    bool start() override {
        // A second start is refused, since assigning over a thread that is still joinable would
        // terminate the program.
        if (started_) return false;
        started_ = true;
        thread_ = gamemodule::start_game_files_build(paths_, rom_, progress_, verifier_);
        // A build that could not get a thread is already over, failed; finish() reports it.
        return true;
    }

    SetupBuildSnapshot snapshot() override {
        SetupBuildSnapshot snapshot;
        // Read first, so a snapshot that says done carries a fraction and stage read after the
        // build had set that flag.
        snapshot.done = progress_.done.load();
        snapshot.fraction = progress_.fraction.load();
        snapshot.stage = gamemodule::build_stage(progress_);
        return snapshot;
    }

    bool finish(std::string& error) override {
        if (!started_) {
            error = "The build was not started.";
            return false;
        }
        // The join comes before the result is read, so the worker's last writes, error text
        // included, are visible. A repeated call skips it and gives the same answer.
        if (thread_.joinable()) thread_.join();
        if (progress_.ok.load()) return true;
        error = progress_.error;
        return false;
    }

private:
    gamemodule::BuildPaths paths_;
    std::filesystem::path rom_;
    gamemodule::RomVerifier verifier_;
    gamemodule::BuildProgress progress_;
    std::thread thread_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<SetupBuild> make_game_files_setup_build(const gamemodule::BuildPaths& paths,
                                                        const std::filesystem::path& rom,
                                                        const std::string& expected_rom_sha256) {
    return std::make_unique<GameFilesSetupBuild>(paths, rom, expected_rom_sha256);
}

std::unique_ptr<SetupBuild> make_game_files_setup_build(const std::filesystem::path& rom) {
    return make_game_files_setup_build(gamemodule::make_build_paths(executable_folder(), data_folder()), rom,
                                       KESTRUNE_EXPECTED_ROM_SHA256);
}
