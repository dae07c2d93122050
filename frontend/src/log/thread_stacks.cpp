/*
 * Collects the stacks of the other threads by sending each a signal whose handler records its own
 * frames. There is one request slot, asked_thread, which goes from the thread's id to the negative
 * id and then to 0, and one semaphore that announces the answer. The dumping thread prints each
 * answer before it asks the next thread, so the shared frame buffer is never filled and read at
 * once.
 */
#include "frontend/src/log/thread_stacks.h"

#include "frontend/src/log/stack_trace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <execinfo.h>
#include <mutex>
#include <semaphore.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The thread being asked for its stack (its id; minus its id once its handler has taken
// the request), and what it answered.
std::atomic<long> asked_thread{0};
// Handed over by the semaphore: the handler fills this before sem_post and the dumper reads it
// after its wait.
void* answer_frames[max_stack_frames];
std::atomic<int> answer_count{0};
sem_t answered;
std::mutex dump_lock;

// A function because SIGRTMIN is a run-time value in glibc, not a constant.
int dump_signal() { return SIGRTMIN + 3; }

void stack_request_handler(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    const long self = syscall(SYS_gettid);
    long asked = self;
    // Claims the request only if it is still open; a signal handled after the dumper gave up finds
    // another value and leaves the buffer alone.
    if (asked_thread.compare_exchange_strong(asked, -self)) {
        answer_count.store(frames_from_signal_context(context, answer_frames, max_stack_frames));
        // Cleared before the post, since afterwards the dumper may already have stored the next
        // thread's id here.
        asked_thread.store(0);
        sem_post(&answered);
    }
    errno = saved_errno;
}

void install_stack_request_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The semaphore has to exist before sigaction makes the handler reachable.
        sem_init(&answered, 0, 0);
        void* warm[2];
        backtrace(warm, 2);   // loads the unwinder outside any handler
        struct sigaction action {};
        action.sa_sigaction = stack_request_handler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(dump_signal(), &action, nullptr);
    });
}

std::vector<long> process_threads() {
    std::vector<long> ids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return ids;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // Keeps entries that are numbers to the last character, which drops "." and "..".
        if (end != entry->d_name && *end == '\0' && id > 0) ids.push_back(id);
    }
    closedir(dir);
    return ids;
}

} // namespace

void dump_all_thread_stacks() {
    install_stack_request_handler();
    std::lock_guard guard(dump_lock);
    const long self = syscall(SYS_gettid);
    const pid_t process = getpid();
    for (const long id : process_threads()) {
        if (id == self) continue;
        while (sem_trywait(&answered) == 0) {}   // a late answer of an earlier thread
        asked_thread.store(id);
        // Fails, for one, when the thread has ended since the listing; the request is withdrawn
        // and the dump goes on.
        if (syscall(SYS_tgkill, process, id, dump_signal()) != 0) {
            asked_thread.store(0);
            continue;
        }
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        // sem_timedwait takes an absolute real-time deadline with nanoseconds below one billion:
        // 700,000,000 plus the half second is 1,200,000,000, carried to one more second and
        // 200,000,000.
        deadline.tv_nsec += 500'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000;
        }
        int waited;
        do {
            waited = sem_timedwait(&answered, &deadline);
        } while (waited != 0 && errno == EINTR);
        if (waited != 0) {
            long unanswered = id;
            if (asked_thread.compare_exchange_strong(unanswered, 0)) continue;   // its handler never ran
            // Its handler took the request just now: wait for that answer, so that its
            // frames are neither lost nor written under the next thread's id.
            while (sem_wait(&answered) != 0 && errno == EINTR) {}
        }
        char line[64];
        const int n = std::snprintf(line, sizeof line, "THREAD %lu\n", static_cast<unsigned long>(id));
        // Empties stdio's buffer first, so that earlier text comes out ahead of the direct writes.
        std::fflush(stderr);
        if (write(STDERR_FILENO, line, static_cast<size_t>(n)) < 0) {}
        write_stack_lines(STDERR_FILENO, answer_frames, answer_count.load());
    }
    std::fflush(stderr);
}

void stack_sample_thread(int seconds) {
    // Widened before the multiplication, which would overflow an int from 2,147,484 seconds on.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(seconds) * 1000));
    dump_all_thread_stacks();
}
