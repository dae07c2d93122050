// A program that crashes on purpose: writes through a null pointer in a function of its
// own, after the crash handler and the log are set up as the program sets them up.
#include "frontend/src/crash_report.h"
#include "frontend/src/log_output.h"

#include <cstdio>
#include <cstring>

__attribute__((noinline)) void crash_probe_write_null(volatile int* target) { *target = 42; }

int main(int argc, char** argv) {
    install_crash_handler();
    open_log(false);
    std::fprintf(stderr, "probe started\n");
    if (argc > 1 && std::strcmp(argv[1], "--divide") == 0) {
        volatile int zero = 0;
        return 10 / zero;
    }
    crash_probe_write_null(nullptr);
    return 0;
}
