/*
 * Turns the settings and the installer's stage into what the screens show: a ROM verdict with its
 * text, the update switch and repository, and whether an install is under way.
 */
#include "frontend/src/launcher/launcher_status.h"

#include "frontend/src/rom/rom_verify.h"
#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/update_status.h"

#include <cstdint>
#include <vector>

void refresh_rom_status(LauncherUiState& state, const Settings& settings, const std::string& expected_sha256) {
    if (settings.rom.empty()) {
        state.rom_verified = false;
        state.rom_status = "No ROM selected.";
        return;
    }
    // The buffer is dropped on return; only the verdict and its text stay in the state.
    std::vector<uint8_t> scratch;
    std::string error;
    state.rom_verified = verify_rom(settings.rom, scratch, error, expected_sha256);
    state.rom_status = state.rom_verified
                           ? "Verified: VXL Kestrune (USA), SHA-256 " + expected_sha256.substr(0, 16) + "..."
                           : error;
}

void refresh_rom_status(LauncherUiState& state, const Settings& settings) {
    refresh_rom_status(state, settings, KESTRUNE_EXPECTED_ROM_SHA256);
}

bool update_check_enabled(const Settings& settings) {
    auto found = settings.other_keys.find("update_check");
    return !(found != settings.other_keys.end() && found->second == "0");
}

std::string update_repository_setting(const Settings& settings) {
    return update_repository(get_setting(settings, "update_repo"));
}

bool install_in_progress() {
    // The stage is read once into a local, so both comparisons judge the same moment even if the
    // install moves on in between.
    const InstallStage stage = current_install_status().stage;
    return stage != InstallStageIdle && stage != InstallStageFailed;
}
