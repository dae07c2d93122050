// A program that crashes on purpose: writes through a null pointer in a function of its
// own, after the crash handler and the log are set up as the program sets them up.
#include "frontend/src/log/crash_report.h"
#include "frontend/src/log/log_output.h"
#include "frontend/src/startup/game_start_thread.h"
#include "runtime/src/controller_pak.h"
#include "runtime/src/pak_saver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

__attribute__((noinline)) void crash_probe_write_null(volatile int* target) { *target = 42; }

__attribute__((noinline)) void crash_probe_throw() { throw std::runtime_error("probe exception"); }

// Endless recursion: the stack runs out, and the report runs on the alternate stack.
__attribute__((noinline)) int crash_probe_recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;   // never: depth only grows
    return crash_probe_recurse(depth + 1) + frame[0];
}

// The game's entry on the Game Start Thread, recursing without end.
void crash_probe_recursing_entry(uint8_t*, recomp_context*) { crash_probe_recurse(1); }

// Pak 1 changed with its save still waiting: the saver thread is held back until the
// crash report waits for it.
void crash_probe_queue_pak_save() {
    runtime::set_controller_pak_folder(std::getenv("YARROWGATE_DATA"));
    runtime::set_pak_saver_paused(true);
    runtime::controller_pak(0).image[0x400] = 0x42;
    runtime::save_controller_pak(0);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        runtime::set_pak_saver_paused(false);
    }).detach();
}

int main(int argc, char** argv) {
    install_crash_handler();
    open_log(false);
    std::fprintf(stderr, "probe started\n");
    if (argc > 1 && std::strcmp(argv[1], "--overflow") == 0) return crash_probe_recurse(1);
    if (argc > 1 && std::strcmp(argv[1], "--overflow-game-start-thread") == 0) {
        // Only the boot words are written: every runtime step is left out.
        static std::vector<uint8_t> rdram(0x1000);
        start_game_start_thread(rdram.data(), guestos::WindowHandle{}, &crash_probe_recursing_entry).join();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--throw") == 0) {
        crash_probe_throw();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--pak-then-abort") == 0) {
        crash_probe_queue_pak_save();
        std::abort();
    }
    if (argc > 1 && std::strcmp(argv[1], "--pak-then-crash") == 0) crash_probe_queue_pak_save();
    if (argc > 1 && std::strcmp(argv[1], "--divide") == 0) {
        volatile int zero = 0;
        return 10 / zero;
    }
    crash_probe_write_null(nullptr);
    return 0;
}
