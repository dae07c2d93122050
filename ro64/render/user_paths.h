// The renderer's per-user folder and the files in it.
#pragma once

#include <filesystem>
#include <string>

namespace RO64 {

// $XDG_DATA_HOME (when it is an absolute path) else ~/.local/share, joined with the app id;
// empty when neither can be found.
std::filesystem::path getAppDataPath(const std::string& appId);

struct UserPaths {
    std::filesystem::path baseFolder;
    std::filesystem::path gamesFolder;
    std::filesystem::path configurationPath;
    std::filesystem::path imguiIniPath;
    std::filesystem::path logPath;

    // An empty base leaves every path empty.
    void setup(const std::filesystem::path& base);
    bool isEmpty() const { return gamesFolder.empty(); }
};

} // namespace RO64
