/*
 * Overflows the stack by plain recursion and reports the resulting fault from a signal handler.
 */
#include "tests/support/stack_overflow.h"

#include <csignal>
#include <unistd.h>

namespace test_support {

namespace {

void report_overflow(int) {
    static const char line[] = "overflow reported\n";
    // Only async-signal-safe calls are allowed here, hence write and _exit rather than stdio and
    // exit.
    if (write(STDERR_FILENO, line, sizeof line - 1) < 0) {}
    _exit(3);
}

} // namespace

__attribute__((noinline)) int recurse_without_end(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: depth only grows
    // Adding after the call keeps each frame in use, so the recursion cannot become a loop.
    return recurse_without_end(depth + 1) + frame[0];
}

void install_overflow_reporter() {
    struct sigaction action {};
    action.sa_handler = report_overflow;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

} // namespace test_support
