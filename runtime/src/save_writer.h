// Cartridge save support at game start. This game's save type is none: its save buffer
// is empty, nothing is loaded, and the save writer waits for requests that never come.
#pragma once

#include <cstdint>

namespace runtime {

// Called by the Game Start Thread before the game's entry. Creates the save file's
// folder (a failure raises the std::filesystem error of create_directories) when
// set_save_location gave one, then starts the save writer, which waits in 10 ms steps
// until game_exit_requested is raised. A second call starts no second writer.
void init_saving(uint8_t* rdram);

// True from the writer's start until it has seen game_exit_requested.
bool save_writer_running();

} // namespace runtime
