// SIGINT and SIGTERM during a run: the quit request that closing the window makes, and the
// end of the process when nothing answers that request in time.
#pragma once

#include <chrono>

// Installs the handlers and starts their watcher thread, once per process (a child forked
// later installs its own). On either signal the watcher raises quit_requested and pushes
// SDL_QUIT, as closing the window does. When the process still runs after the grace time (a
// message box, a first-start build or a long frame holds it), the watcher calls end_now,
// which ends the process.
void watch_stop_signals(void (*end_now)(), std::chrono::milliseconds grace);
