#include "frontend/src/log/log_output.h"

#include "frontend/src/settings/data_folder.h"
#include "frontend/src/settings/yarrowgate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

LogTarget choose_log_target(bool console, bool launched_by_yarrowgate, bool stderr_is_file_or_pipe) {
    if (console) return LogTarget::terminal;
    if (!launched_by_yarrowgate && stderr_is_file_or_pipe) return LogTarget::caller;
    return LogTarget::log_file;
}

bool descriptor_is_file_or_pipe(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    // A socket is the caller's stream connection as much as a pipe is (a service manager's
    // journal, for one).
    return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool rotate_log_into(std::FILE* stream, const fs::path& folder) {
    const fs::path log = folder / "kestrune.log";
    const fs::path previous = folder / "kestrune.prev.log";
    bool append = false;
    if (std::rename(log.c_str(), previous.c_str()) != 0) {
        // A missing old log (or folder) is a first run; anything else keeps the old log.
        append = errno != ENOENT && errno != ENOTDIR;
    }
    // Opened without blocking and checked before the stream moves: a named pipe of the
    // log's name would hold the program, and a folder would leave it without its stream.
    const int mode = append ? O_APPEND : O_TRUNC;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | mode, 0644);
    struct stat info;
    const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular) {
        const bool exists = fd >= 0 || ::stat(log.c_str(), &info) == 0;
        const std::string why = exists ? "not a regular file" : std::strerror(errno);
        if (fd >= 0) ::close(fd);
        std::fprintf(stream, "LOG %s cannot be written (%s): the log stays where it was\n", log.c_str(), why.c_str());
        return false;
    }
    std::fflush(stream);
    const bool moved = ::dup2(fd, fileno(stream)) >= 0;
    ::close(fd);
    if (!moved) return false;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    if (append) std::fputs("\nLOG: previous log could not be rotated; appending this run.\n", stream);
    return true;
}

void setup_log_output(bool console) {
    static bool done = false;
    if (done) return;
    done = true;
    const LogTarget target =
        choose_log_target(console, launched_by_yarrowgate(), descriptor_is_file_or_pipe(fileno(stderr)));
    if (target == LogTarget::log_file) rotate_log_into(stderr, data_folder());
}

void open_log(bool console) {
    data_folder();   // decided now, so that its notes are ready for the log
    setup_log_output(console);
    const std::string notes = take_pending_log_notes();
    if (!notes.empty()) std::fputs(notes.c_str(), stderr);
}
