// What a running first-start build shares with the one that watches it.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

namespace gamemodule {

// One build, one watcher. The watcher polls done; while it is false it may copy stage
// (under lock) and read fraction. Once done is set it joins the build's thread and reads ok
// and, when ok is false, error.
struct BuildProgress {
    std::atomic<float> fraction{0.0f};  // 0 to 1
    std::atomic<bool> done{false};      // set last, when the build has ended either way
    std::atomic<bool> ok{false};        // meaningful once done is set
    std::mutex lock;                    // guards stage
    std::string stage;                  // text of the current stage
    std::string error;                  // the failure message (read after the join)
    std::filesystem::path build_log;    // the build's log, set when the build begins
};

// Replaces the stage text under the lock.
void set_build_stage(BuildProgress& progress, const std::string& text);

// A copy of the stage text, taken under the lock.
std::string build_stage(BuildProgress& progress);

}  // namespace gamemodule
