// Where the program's log lines go: the log file "kestrune.log" in the data folder (the
// previous run's log kept as "kestrune.prev.log"), the terminal, or wherever the caller
// connected standard error.
#pragma once

#include <cstdio>
#include <filesystem>

enum class LogTarget {
    terminal,   // --console: the streams stay as they are
    caller,     // the caller redirected standard error into a file or pipe
    log_file,   // rotate the old log and redirect standard error into a new one
};

// The rule: --console keeps the terminal; otherwise a standard error that the caller sent
// into a file or pipe is left alone unless the outside launcher started the program,
// which always gets the log file.
LogTarget choose_log_target(bool console, bool launched_by_yarrowgate, bool stderr_is_file_or_pipe);

// True when the descriptor is a regular file, a pipe or a socket.
bool descriptor_is_file_or_pipe(int fd);

// Moves folder/"kestrune.log" to folder/"kestrune.prev.log" and points stream at a new
// "kestrune.log". When the old log exists but cannot be moved, the stream appends to it
// and the notice line is written. When no log file can be opened, or something other
// than a regular file has its name (a line on the stream says so), the stream stays as
// it was. The stream is unbuffered afterwards. Returns whether it now writes the log.
bool rotate_log_into(std::FILE* stream, const std::filesystem::path& folder);

// Decides the target for this process and redirects standard error once.
void setup_log_output(bool console);

// setup_log_output, then the notes the data-folder decision collected before the log existed.
void open_log(bool console);
