#include "frontend/src/log/crash_report.h"

#include "frontend/src/log/stack_trace.h"
#include "platform/signal_stack.h"
#include "runtime/src/pak_saver.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <execinfo.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void crash_handler(int signal, siginfo_t* info, void* context) {
    char line[256];
    void* address = nullptr;
#if defined(__x86_64__)
    const auto* uc = static_cast<ucontext_t*>(context);
    address = reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#endif
    int n = std::snprintf(line, sizeof line, "CRASH code=0x%08lX address=%p thread=%lu",
                          static_cast<unsigned long>(signal), address,
                          static_cast<unsigned long>(syscall(SYS_gettid)));
    if (signal == SIGSEGV || signal == SIGBUS) {
        bool write_access = false;
#if defined(__x86_64__)
        write_access = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;   // page-fault error code: write bit
#endif
        n += std::snprintf(line + n, sizeof line - n, " %s 0x%llX", write_access ? "write" : "read",
                           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info->si_addr)));
    }
    n += std::snprintf(line + n, sizeof line - n, "\n");
    // Straight to the descriptor: the crash may have come while stdio's lock was held.
    if (write(STDERR_FILENO, line, static_cast<size_t>(n)) < 0) {}

    void* frames[max_stack_frames];
    const int count = frames_from_signal_context(context, frames, max_stack_frames);
    write_stack_lines(STDERR_FILENO, frames, count);
    runtime::flush_pak_saves_after_crash();

    // End with the fault itself: the default action runs once the handler returns.
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    sigaction(signal, &restore, nullptr);
    if (info->si_code <= 0) raise(signal);   // sent by someone, not a fault: send it again
}

// An exception that no handler catches: the stack is not unwound before terminate is
// called, so the throwing frames are still there to be written. The process then ends as
// abort ends it.
[[noreturn]] void uncaught_exception_report() {
    char line[256];
    void* frames[max_stack_frames];
    const int count = backtrace(frames, max_stack_frames);
    const int n = std::snprintf(line, sizeof line, "CRASH code=0x%08lX address=%p thread=%lu uncaught exception\n",
                                static_cast<unsigned long>(SIGABRT), count > 0 ? frames[0] : nullptr,
                                static_cast<unsigned long>(syscall(SYS_gettid)));
    if (write(STDERR_FILENO, line, static_cast<size_t>(n)) < 0) {}
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "  EXCEPTION %s\n", e.what());
        } catch (...) {
        }
    }
    std::fflush(stderr);
    write_stack_lines(STDERR_FILENO, frames, count);
    runtime::flush_pak_saves_after_crash();
    signal(SIGABRT, SIG_DFL);
    std::abort();
}

// An abort (a "FAIL: " line, a failed check): controller pak saves still waiting are
// written before the process ends as abort ends it.
void abort_handler(int) {
    runtime::flush_pak_saves_after_crash();
    signal(SIGABRT, SIG_DFL); // abort raises the signal again once this returns
}

} // namespace

void prepare_crash_stack_for_this_thread() { platform::prepare_signal_stack_for_this_thread(); }

void install_crash_handler() {
    // The first backtrace loads the unwinder; doing it now keeps that out of the handler.
    void* warm[2];
    backtrace(warm, 2);
    prepare_crash_stack_for_this_thread();
    struct sigaction action {};
    action.sa_sigaction = crash_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : crash_signals) sigaction(signal, &action, nullptr);
    struct sigaction on_abort {};
    on_abort.sa_handler = abort_handler;
    on_abort.sa_flags = SA_ONSTACK;
    sigemptyset(&on_abort.sa_mask);
    sigaction(SIGABRT, &on_abort, nullptr);
    std::set_terminate(uncaught_exception_report);
}
