#include "runtime/src/save_writer.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "guestos/src/process_flags.h"
#include "guestos/src/thread_names.h"
#include "platform/signal_stack.h"

namespace runtime {

namespace {
std::atomic<bool> writer_started{false};
std::atomic<bool> writer_running{false};

// With save type none no request is ever made, so there is never anything to write.
void save_writer_loop() {
    guestos::set_native_thread_name("Save Writer");
    platform::prepare_signal_stack_for_this_thread();
    while (guestos::game_exit_requested.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer_running.store(false);
}
} // namespace

// No folder is made for the save file: this game has no cartridge save, so the folder
// would only ever stay empty (and a data folder that cannot take it would stop the game).
void init_saving(uint8_t*) {
    if (writer_started.exchange(true)) {
        return;
    }
    writer_running.store(true);
    // The writer lives until the exit flag; the process ends without joining it.
    std::thread(save_writer_loop).detach();
}

bool save_writer_running() { return writer_running.load(); }

} // namespace runtime
