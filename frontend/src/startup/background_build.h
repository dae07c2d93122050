// The first-start build at start-up under --background: the build runs on its thread while
// the calling thread writes each new stage to the log (standard error) every 100 ms.
#pragma once

#include "gamemodule/build_paths.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Builds the game module from the ROM with the build's ROM digest; true on success,
// otherwise false with the build's error text. Writes "GAME MODULE %3.0f%% %s" lines to the
// given stream.
bool build_game_files_in_background(const gamemodule::BuildPaths& paths, const std::filesystem::path& rom,
                                    std::string& error);
bool build_game_files_in_background(const gamemodule::BuildPaths& paths, const std::filesystem::path& rom,
                                    std::string& error, const std::string& expected_rom_sha256, std::FILE* log);
