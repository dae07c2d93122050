// One first-start build at a time per data folder: a lock on a file beside the build folder,
// held for the whole build, so that two starts of the program never build into the same
// folder at once.
#pragma once

#include <filesystem>
#include <string>

#include "gamemodule/build_paths.h"

namespace gamemodule {

// The lock file: "game_build.lock" beside the build folder.
std::filesystem::path build_lock_file(const BuildPaths& paths);

// The lock, held from take() until the object goes (or the process ends, whichever is
// first: the system lets go of a dead process's lock).
class BuildLock {
public:
    BuildLock() = default;
    ~BuildLock();
    BuildLock(const BuildLock&) = delete;
    BuildLock& operator=(const BuildLock&) = delete;

    // Takes the lock without waiting; false when another build holds it. Sets error and
    // returns false when the lock file cannot be opened either.
    bool try_take(const std::filesystem::path& file, std::string& error);
    // Waits until the other build lets go, then holds it. False (with error) on failure.
    bool wait(std::string& error);
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace gamemodule
