// Installing a checked release into the running program's folder, with rollback.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gamemodule/updater/update_status.h"
#include "gamemodule/updater/updater_services.h"

constexpr const char* program_file_name = "kestrune";
constexpr const char* game_module_file_name = "kestrune_game.so";
constexpr const char* old_update_suffix = ".old-update";
// The download buffer never grows past this; a package announced larger is refused.
constexpr std::uint64_t update_download_limit = 2147483648ull;

// A file moved into place: the target and where its previous version went (empty when
// nothing stood at the target before).
struct InstalledPair {
    std::filesystem::path target;
    std::filesystem::path backup;
};

// Downloads, verifies, unpacks and installs the status's package. Reports through the
// shared install status and returns a copy of it (stage 5 or 6). Throws nothing.
UpdateInstallStatus update_install_now(const UpdaterServices& services, const std::string& repository,
                                       UpdateStatus status);

// True when an install of this status may start here; otherwise false with the reason.
bool update_can_install(const UpdaterServices& services, const UpdateStatus& status, std::string& reason);

// Marks the shared install status failed with the text, reports it on standard error,
// and returns a copy of it.
UpdateInstallStatus install_failed(const std::string& text);

// Puts back what an unfinished install moved: new files go, old ones return.
void rollback_install(const std::vector<InstalledPair>& installed,
                      const std::vector<std::filesystem::path>& renamed_modules);

// True for the player's own files that an update never replaces.
bool kept_by_update(const std::filesystem::path& relative);
