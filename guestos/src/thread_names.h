// Names and priority levels of the runtime's host threads.
#pragma once

#include <cstdint>
#include <string>

namespace guestos {

// Names the calling host thread. The system keeps at most 15 characters; the full name
// stays available to logs through native_thread_name.
void set_native_thread_name(const std::string& name);
// The full name given to the calling host thread ("" when none was given).
const std::string& native_thread_name();

// Levels 0 to 4 are accepted (and change nothing); any other value raises the runtime
// error "Invalid thread priority!".
void set_native_thread_priority(int level);

// ThreadsCallbacks::get_game_thread_name when registered, else "Game Thread " + id.
std::string game_thread_name(const uint8_t* rdram, uint32_t t);

} // namespace guestos
