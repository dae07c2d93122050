// A program that crashes on purpose: writes through a null pointer in a function of its
// own, after the crash handler and the log are set up as the program sets them up.
#include "frontend/src/crash_report.h"
#include "frontend/src/log_output.h"

#include <cstdio>
#include <cstring>

__attribute__((noinline)) void crash_probe_write_null(volatile int* target) { *target = 42; }

// Endless recursion: the stack runs out, and the report runs on the alternate stack.
__attribute__((noinline)) int crash_probe_recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;   // never: depth only grows
    return crash_probe_recurse(depth + 1) + frame[0];
}

int main(int argc, char** argv) {
    install_crash_handler();
    open_log(false);
    std::fprintf(stderr, "probe started\n");
    if (argc > 1 && std::strcmp(argv[1], "--overflow") == 0) return crash_probe_recurse(1);
    if (argc > 1 && std::strcmp(argv[1], "--divide") == 0) {
        volatile int zero = 0;
        return 10 / zero;
    }
    crash_probe_write_null(nullptr);
    return 0;
}
