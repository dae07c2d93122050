// The first-start build as the setup window runs it: the game module made from the
// settings' ROM with the build kit beside the program, watched through its progress.
#pragma once

#include "frontend/src/launcher/launcher_services.h"
#include "gamemodule/build_paths.h"

#include <filesystem>
#include <memory>
#include <string>

// A build of the game files from the ROM at the given paths, checked against the digest.
std::unique_ptr<SetupBuild> make_game_files_setup_build(const gamemodule::BuildPaths& paths,
                                                        const std::filesystem::path& rom,
                                                        const std::string& expected_rom_sha256);

// The same for this program's folders and this build's ROM digest.
std::unique_ptr<SetupBuild> make_game_files_setup_build(const std::filesystem::path& rom);
