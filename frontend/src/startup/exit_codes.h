// The exit codes of a run (the one-job commands have their own, each in its command).
#pragma once

enum RunExitCode : int {
    // The game or the launcher was closed: the window, the in-game menu's quit, SIGINT or
    // SIGTERM.
    exit_closed = 0,
    // Start-up failed: no ROM, no game files and no build that made them, no graphics
    // device, the data folder not writable. The reason is printed and, unless the run has
    // no one to answer (--background), shown in a message box.
    exit_start_failed = 1,
    // An unknown option, an option without its value, or a value outside its range.
    exit_refused_option = 2,
};
