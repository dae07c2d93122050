/*
 * Keeps atomic counts of polls and VIs, together with the last game mode, the poll at which it
 * changed and an entry count per mode. A reported mode is compared with the last one, so only a
 * change updates the mode fields.
 */
#include "frontend/src/input/poll_counters.h"

#include <atomic>

namespace {
std::atomic<uint32_t> poll_count{0};
std::atomic<uint32_t> vi_count{0};
std::atomic<int> last_game_mode{-1};
std::atomic<uint32_t> game_mode_poll{0};
std::atomic<uint32_t> game_mode_entries[64];
} // namespace

uint32_t count_poll() { return ++poll_count; }
uint32_t count_vi() { return ++vi_count; }

uint32_t current_poll_count() { return poll_count.load(); }
uint32_t current_vi_count() { return vi_count.load(); }

void note_game_mode(int mode, uint32_t poll) {
    if (mode == last_game_mode.load()) return;
    // The unsigned cast turns a negative mode into a huge number, so one test guards both ends of
    // the index.
    if (static_cast<unsigned>(mode) < 64) ++game_mode_entries[mode];
    game_mode_poll.store(poll);
    last_game_mode.store(mode);
}

GameModeMark current_game_mode_mark() { return {last_game_mode.load(), game_mode_poll.load()}; }

uint32_t game_mode_entry_count(int mode) { return mode >= 0 && mode < 64 ? game_mode_entries[mode].load() : 0; }

void reset_poll_counters() {
    poll_count.store(0);
    vi_count.store(0);
    // With -1 as the start value, a first mode of 0 is noted as a change.
    last_game_mode.store(-1);
    game_mode_poll.store(0);
    for (auto& e : game_mode_entries) e.store(0);
}
