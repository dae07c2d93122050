// The first-start build: the game module made from the player's ROM with the build kit
// beside the program, on a thread of its own, watched through a BuildProgress.
#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include "gamemodule/build_paths.h"
#include "gamemodule/build_progress.h"
#include "gamemodule/rom_verifier.h"

namespace gamemodule {

// Verifies and copies the ROM, writes the recompilers' configurations, runs GuestRecomp and
// UcodeRecomp, compiles and links the module, installs it at paths.module_file and writes
// the ready marker. Holds the build lock (build_lock.h) throughout: while another build
// holds it, the stage says so and the build waits; when that build installed the module
// (its ready marker is current), this one ends at once, successful, without building. Every build starts from an empty build folder and leaves only its
// build.log there. The outcome is in progress (done is always set last, whatever happened:
// no exception leaves this function); a failure's error text is the message, an empty line
// and "Details: " with the log's path.
void build_game_files(const BuildPaths& paths, const std::filesystem::path& rom, BuildProgress& progress,
                      const RomVerifier& verifier);

// Starts build_game_files on a new thread. The caller keeps paths, progress and verifier
// alive until it has joined the thread. When no thread can be started the build is failed
// at once (done set) and the returned thread is not joinable.
std::thread start_game_files_build(const BuildPaths& paths, const std::filesystem::path& rom,
                                   BuildProgress& progress, const RomVerifier& verifier);

// Removes everything in the folder except its file "build.log", ignoring errors. A folder
// that cannot be listed is left alone.
void clean_build_dir(const std::filesystem::path& build_dir);

// The compiler cache folder that every build shares: "zig-cache" beside the build folder.
std::filesystem::path zig_cache_folder(const BuildPaths& paths);

}  // namespace gamemodule
