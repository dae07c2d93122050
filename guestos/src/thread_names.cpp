/*
 * Forwards host thread names to the platform layer, range-checks priority levels and builds the
 * display names of game threads.
 */
#include "guestos/src/thread_names.h"

#include <stdexcept>

#include "guestos/src/callbacks.h"
#include "guestos/src/rdram.h"
#include "guestos/src/thread_records.h"
#include "platform/thread_name.h"

namespace guestos {

void set_native_thread_name(const std::string& name) { platform::set_thread_name(name); }

const std::string& native_thread_name() { return platform::thread_name(); }

void set_native_thread_priority(int level) {
    if (level < 0 || level > 4) {
        throw std::runtime_error("Invalid thread priority!");
    }
}

std::string game_thread_name(const uint8_t* rdram, uint32_t t) {
    const ThreadsCallbacks& callbacks = threads_callbacks();
    if (callbacks.get_game_thread_name != nullptr) {
        std::string name;
        // The callback gets the record's host address, not the guest address, and fills the
        // string; if it writes nothing, the name is empty.
        callbacks.get_game_thread_name(name, rdram + rdram_offset(t));
        return name;
    }
    return "Game Thread " + std::to_string(thread_id(rdram, t));
}

} // namespace guestos
