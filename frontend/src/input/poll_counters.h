// The counts of controller polls and VIs, and which game mode the game is in, as the
// input shims note them and the scripted input, the cheats and the dumps read them.
#pragma once

#include <cstdint>

// Counts one controller poll; returns its number (the first poll is 1).
uint32_t count_poll();
// Counts one VI; returns its number.
uint32_t count_vi();

uint32_t current_poll_count();
uint32_t current_vi_count();

// The game mode read at a poll: a change is noted with the poll's number, and each mode
// below 64 counts how often the game entered it.
void note_game_mode(int mode, uint32_t poll);

// The game-mode tracking that the mode clock of scripted presses reads.
struct GameModeMark {
    int last_mode = -1;
    uint32_t mode_poll = 0; // poll number at the last change
};
GameModeMark current_game_mode_mark();
uint32_t game_mode_entry_count(int mode);

// Counters and mode tracking back to their start values (tests).
void reset_poll_counters();
