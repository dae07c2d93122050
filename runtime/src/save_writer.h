// Cartridge save support at game start. This game's save type is none: its save buffer
// is empty, nothing is loaded, and the save writer waits for requests that never come.
#pragma once

#include <cstdint>

namespace runtime {

// Called by the Game Start Thread before the game's entry. Starts the save writer, which
// waits in 10 ms steps until game_exit_requested is raised; nothing is created on disk.
// A second call starts no second writer.
void init_saving(uint8_t* rdram);

// True from the writer's start until it has seen game_exit_requested.
bool save_writer_running();

} // namespace runtime
