/*
 * Keeps one copy of the record of callbacks and forwards each shorthand to its entry, with a null
 * check first so that an unset entry gives false, 0 or no effect.
 */
#include "frontend/src/input/host_services.h"

namespace {
HostServices services;
} // namespace

// The record is copied without a lock, so set it before other threads read it.
void set_host_services(const HostServices& s) { services = s; }
const HostServices& host_services() { return services; }

bool host_menu_pause_requested() { return services.menu_pause_requested && services.menu_pause_requested(); }
bool host_menu_blocks_input() { return services.menu_blocks_input && services.menu_blocks_input(); }
bool host_quit_requested() { return services.quit_requested && services.quit_requested(); }
void host_perf_event(char kind, uint64_t a, uint64_t b) {
    if (services.perf_event) services.perf_event(kind, a, b);
}
uint32_t host_game_window_id() { return services.game_window_id ? services.game_window_id() : 0; }
