/*
 * Works out the per-user folder from the environment and derives the paths below it by joining
 * names; nothing here creates a folder or file.
 */
#include "ro64/render/user_paths.h"

#include <cstdlib>

namespace RO64 {

std::filesystem::path getAppDataPath(const std::string& appId) {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An empty variable fails this test too, since its first character is the terminator.
    if (dataHome != nullptr && dataHome[0] == '/') {
        return std::filesystem::path(dataHome) / appId;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "share" / appId;
    }
    return {};
}

void UserPaths::setup(const std::filesystem::path& base) {
    baseFolder = base;
    // Joining onto an empty base would give relative paths such as "games", which would land in
    // the working directory.
    if (base.empty()) {
        return;
    }
    gamesFolder = base / "games";
    configurationPath = base / "ro64.json";
    imguiIniPath = base / "ro64-imgui.ini";
    logPath = base / "ro64.log";
}

} // namespace RO64
