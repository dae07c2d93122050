// Process-wide flags that the runtime's threads watch (bytes changed by atomic exchange).
#pragma once

#include <atomic>
#include <cstdint>

namespace guestos {

// Raised at shutdown; the runtime's threads stop their work when they see it.
extern std::atomic<uint8_t> game_exit_requested;

// Raised by the Game Start Thread just before the game's entry runs; until then the VI
// Thread shows dummy frames and posts no VI or AI messages.
extern std::atomic<uint8_t> game_started;

} // namespace guestos
