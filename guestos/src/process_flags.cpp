/*
 * Defines the shared shutdown and start flags, both initialised to 0.
 */
#include "guestos/src/process_flags.h"

namespace guestos {

std::atomic<uint8_t> game_exit_requested{0};
std::atomic<uint8_t> game_started{0};

} // namespace guestos
