// The program from its command line to the running game.
#pragma once

#include "frontend/src/startup/startup_services.h"

#include <string>
#include <vector>

// Runs the one-job command when there is one and returns its code. Otherwise starts the
// game: log, data folder, settings, SDL, ROM, game module, window, callback groups,
// guest memory, function table, the Game Start Thread; then runs the event loop, which
// ends the process. Returns the exit code of a start-up that ends before the game.
int run_program(const std::vector<std::string>& words, const StartupConfig& config, StartupServices& services);
