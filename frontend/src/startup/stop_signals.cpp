#include "frontend/src/startup/stop_signals.h"

#include "frontend/src/startup/frontend_flags.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// The handler only writes the signal's number into the pipe; the watcher does the rest on
// an ordinary thread.
int signal_pipe[2] = {-1, -1};

void note_stop_signal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &number, 1);
    errno = saved;
}

void watch(void (*end_now)(), std::chrono::milliseconds grace) {
    unsigned char number = 0;
    for (;;) {
        const ssize_t n = read(signal_pipe[0], &number, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    std::fprintf(stderr, "QUIT on signal %s\n", number == SIGINT ? "SIGINT" : "SIGTERM");
    quit_requested.exchange(1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    std::this_thread::sleep_for(grace);
    end_now();
}

} // namespace

void watch_stop_signals(void (*end_now)(), std::chrono::milliseconds grace) {
    // Once per process: a child forked after the call has the handlers but not the thread.
    static pid_t watched_by = 0;
    if (watched_by == getpid()) return;
    watched_by = getpid();
    if (signal_pipe[0] >= 0) {
        close(signal_pipe[0]);
        close(signal_pipe[1]);
    }
    if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
        std::perror("kestrune: stop signals are left to the system");
        return;
    }
    std::thread(watch, end_now, grace).detach();
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}
