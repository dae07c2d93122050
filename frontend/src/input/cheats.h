// The game's own cheats, switched on from the settings, the menus or --cheat, applied
// for every human player when the game reaches the matchup screen.
#pragma once

#include <kestrune/recomp.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct CheatInfo {
    const char* id;
    const char* title;
    const char* description;
    int section;   // 0 a cheat of the N64 game, 1 a PC enhancement
    int group;     // 0 GAMEPLAY, 1 PLAYER APPEARANCE, 2 SPECIAL MODES
    const char* entry;
    bool available;
    const char* note;
};

const std::vector<CheatInfo>& cheat_table();

// Rebuilds the enabled set from the ids: unknown and unavailable ids are dropped, and
// Big Head gives way to Huge Head.
void set_enabled_cheats(const std::set<std::string>& ids);
bool cheat_enabled(const std::string& id);
const std::set<std::string>& enabled_cheats();

// Per controller poll: logs the cheat flags when they change during a match and keeps
// player 1 on fire when that is enabled.
void cheats_on_poll(uint8_t* rdram);

// Forgets the last logged flags (tests).
void reset_cheat_flag_log();

extern "C" {
// Called by the game module right before the game's matchup-screen code.
void kestrune_cheats_matchup(uint8_t* rdram, recomp_context* ctx);
}
