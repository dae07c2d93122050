/*
 * Turns enabled cheat ids into writes to the game's memory. set_enabled_cheats filters the ids
 * against the cheat table, and the other functions consult the resulting set. At the matchup
 * screen, some cheats are entered through the game's own code handler and others are set directly
 * as flags, for each human player. The poll function works only during a match, where it logs flag
 * changes and maintains the fire cheat. The enabled set has no lock; only the log state does.
 */
#include "frontend/src/input/cheats.h"

#include "frontend/src/input/poll_counters.h"
#include "guestos/src/rdram.h"
#include "runtime/src/guest_interface.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <mutex>

namespace {

// Bit i is set when player i, counted from 0, is human; the matchup code looks at bits 0 to 3.
constexpr uint32_t human_mask_address = 0x800A6EAEu;
constexpr uint32_t game_mode_address = 0x800A71C4u;
// First of four 16-bit slots, one per player; player index 3 uses 0x800A773E.
constexpr uint32_t code_slot_address = 0x800A7738u;
// Start of the block of 16-bit flags that is logged, 22 of them up to 0x800A6EDE. The flag
// addresses from big_head_address to rooftop_address lie inside it, the first at this same
// address.
constexpr uint32_t flags_address = 0x800A6EB4u;
constexpr int flag_count = 22;
constexpr uint32_t big_head_address = 0x800A6EB4u;
constexpr uint32_t huge_head_address = 0x800A6EB6u;
constexpr uint32_t shot_percentage_address = 0x800A6EB8u;
constexpr uint32_t no_tag_arrow_address = 0x800A6EBAu;
constexpr uint32_t no_drift_address = 0x800A6EBCu;
constexpr uint32_t no_cpu_assist_address = 0x800A6EBEu;
constexpr uint32_t aba_ball_address = 0x800A6EC0u;
constexpr uint32_t rooftop_address = 0x800A6EC2u;
constexpr uint32_t fire_streak_address = 0x800A712Au;
constexpr uint32_t fire_state_address = 0x800A712Cu;
constexpr uint32_t code_handler_address = 0x80048F70u;
constexpr int match_mode = 3;

struct MatchupCode {
    const char* id;
    // One decimal digit per hex digit, so code 461 is stored as 0x0461, not as the number 461.
    uint16_t code;
};

const MatchupCode matchup_codes[] = {
    {"tournament", 0x0111},      {"baby_mode", 0x0025},   {"no_music", 0x0048},  {"legal_goaltending", 0x0937},
    {"max_block", 0x0616},       {"max_steal", 0x0709},   {"max_power", 0x0802}, {"max_speed", 0x0284},
    {"hyper_speed", 0x0552},     {"stealth_turbo", 0x0273}, {"unlimited_turbo", 0x0461}, {"no_pushing", 0x0390},
    {"fast_passing", 0x0120},
};

std::set<std::string> enabled;

// Guards flags_logged and logged_flags.
std::mutex flag_log_mutex;
bool flags_logged = false;
std::array<uint16_t, flag_count> logged_flags{};

// Changes only the bits in m, so the flags of other players in the same word survive.
void set_mask_bit(uint8_t* rdram, uint32_t address, uint16_t m) {
    guestos::store_u16(rdram, address, guestos::load_u16(rdram, address) | m);
}

void clear_mask_bit(uint8_t* rdram, uint32_t address, uint16_t m) {
    guestos::store_u16(rdram, address, guestos::load_u16(rdram, address) & static_cast<uint16_t>(~m));
}

// The register record for a call of the game's code handler: a copy of the caller's,
// so that the caller's registers stay as they were. The odd-float pointer of the copy
// must designate the copy's own float registers, never the caller's.
recomp_context handler_context(const recomp_context& caller, int player) {
    // A plain copy still has f_odd pointing into the caller's record, so writes through it would
    // change the caller's registers until it is redirected below.
    recomp_context copy = caller;
    const auto* base = reinterpret_cast<const uint8_t*>(&caller);
    const auto* odd = reinterpret_cast<const uint8_t*>(caller.f_odd);
    const size_t fpr_begin = offsetof(recomp_context, f0);
    const size_t fpr_end = offsetof(recomp_context, f31) + sizeof(fpr);
    // When the whole 4-byte target lies within f0 to f31 of the caller, the copy points at the
    // same byte offset within itself. Any other value is replaced by the start position that suits
    // the copy's float mode.
    if (odd >= base + fpr_begin && odd + sizeof(uint32_t) <= base + fpr_end)
        copy.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&copy) + (odd - base));
    else
        copy.f_odd = copy.mips3_float_mode ? &copy.f1.u32l : &copy.f0.u32h;
    // r4 carries the first argument in the MIPS calling convention, here the player index.
    copy.r4 = static_cast<uint64_t>(player);
    // r29 is the stack pointer; moving it down 0x100 bytes keeps the handler's stack use clear of
    // the area just below the caller's.
    copy.r29 = caller.r29 - 0x100;
    return copy;
}

} // namespace

const std::vector<CheatInfo>& cheat_table() {
    // Built on the first call and shared afterwards. A row only makes an id selectable: its effect
    // needs a matching id in matchup_codes or a cheat_enabled test in the code below. Rows whose
    // available field is false can be listed but never get enabled.
    static const std::vector<CheatInfo> table = {
        {"unlimited_turbo", "Unlimited Turbo", "Turbo meter never drains", 0, 0, "Matchup code 461", true,
         "measured: meter stays full under held turbo"},
        {"hyper_speed", "Hyper Speed", "Players run faster", 0, 0, "Matchup code 552", true,
         "the game adds 0x5800 to running speed (0x8000DE54); effect not yet measured"},
        {"max_power", "Maximum Power", "Stronger pushes and dunks", 0, 0, "Matchup code 802", true,
         "read by the game at 0x80018CAC and 0x8001C274; effect not yet measured"},
        {"max_steal", "Maximum Steal", "Steals succeed more often", 0, 0, "Matchup code 709", true,
         "read by the game at 0x80018CAC; effect not yet measured"},
        {"no_pushing", "No Pushing", "Pushing is disabled", 0, 0, "Matchup code 390", true,
         "read by the game at 0x8000F0E4; effect not yet measured"},
        {"legal_goaltending", "Legal Goaltending", "Goaltending is allowed", 0, 0, "Matchup code 937", true,
         "read by the game at 0x80018CAC; effect not yet measured"},
        {"stealth_turbo", "Stealth Turbo", "Turbo use is not shown", 0, 0, "Matchup code 273", true,
         "read by the game at 0x8002AE50; effect not yet measured"},
        {"max_speed", "Maximum Speed", "Speed attribute at maximum", 0, 0, "Matchup code 284", false,
         "in this ROM only the tip-off announcement reads its flag"},
        {"max_block", "Maximum Blocking", "Block attribute at maximum", 0, 0, "Matchup code 616", false,
         "in this ROM nothing reads its flag"},
        {"fast_passing", "Fast Passing", "Passes travel faster", 0, 0, "Matchup code 120", false,
         "in this ROM only the tip-off announcement reads its flag"},
        {"baby_mode", "Baby Mode", "Small players", 0, 1, "Matchup code 025", true, "measured: all players small"},
        {"big_head", "Big Head Mode", "Player 1 has a big head", 0, 1, "Hold Up + Pass + Turbo", true,
         "measured; replaces Huge Head (the game's handlers are exclusive)"},
        {"huge_head", "Huge Head Mode", "Player 1 has a huge head", 0, 1, "Up, Up, Pass, Turbo", true,
         "measured; replaces Big Head"},
        {"tournament", "Tournament Mode", "Turns all other cheats off", 0, 2, "Matchup code 111", false,
         "the game accepts it only with two or more human players (0x80049064)"},
        {"no_music", "No Music", "Music off during the match", 0, 2, "Matchup code 048", true,
         "measured: silent gaps between sound effects"},
        {"aba_ball", "ABA Basketball", "Red, white and blue ball", 0, 2,
         "Right, Right+Shoot, Right, Right+Turbo, Right, Right+Pass", true, "measured"},
        {"rooftop", "Rooftop Court", "Play on the rooftop court", 0, 2, "Left, Left+Turbo, Left, Left+Turbo", true,
         "measured"},
        {"no_drift", "No Drift", "No drifting in the air", 0, 2, "Down, Down, Shoot, Turbo", true,
         "read by the game at 0x8001AD3C; effect not yet measured"},
        {"no_tag_arrow", "No Tag Arrow", "Hide player 1's arrow", 0, 2, "Left, Left, Pass, Turbo", true, "measured"},
        {"no_cpu_assist", "No CPU Assistance", "Disable the computer's catch-up help", 0, 2,
         "Right, Right+Pass, Right, Right+Pass", true, "read by the game at 0x8001A314; effect not yet measured"},
        {"shot_percentage", "Show Shot Percentage", "Shows the chance of each shot", 0, 2,
         "Rotate the stick clockwise from Up", true, "measured: percentage replaces the quarter during shots"},
        {"always_on_fire", "Always On Fire (player 1)", "Player 1 stays on fire all match", 1, 0, "", true,
         "measured; holds the game's own 3-basket streak so the game ignites and keeps the fire"},
    };
    return table;
}

void set_enabled_cheats(const std::set<std::string>& ids) {
    enabled.clear();
    for (const std::string& id : ids)
        for (const CheatInfo& row : cheat_table())
            if (id == row.id && row.available) enabled.insert(id);
    // The set has no memory of which id was chosen last, so with both present Huge Head always
    // wins.
    if (enabled.count("big_head") && enabled.count("huge_head")) enabled.erase("big_head");
    if (!enabled.empty()) {
        std::fprintf(stderr, "CHEATS enabled:");
        for (const std::string& id : enabled) std::fprintf(stderr, " %s", id.c_str());
        std::fprintf(stderr, "\n");
    }
}

bool cheat_enabled(const std::string& id) { return enabled.count(id) != 0; }
const std::set<std::string>& enabled_cheats() { return enabled; }

void cheats_on_poll(uint8_t* rdram) {
    if (!rdram) return;
    // The mode is a signed 16-bit value in guest memory; the cast keeps negative modes negative.
    const int mode = static_cast<int16_t>(guestos::load_u16(rdram, game_mode_address));
    if (mode != match_mode) return;
    // The flags are copied first, so the comparison, the stored state and the log line all use the
    // same values.
    std::array<uint16_t, flag_count> flags;
    for (int k = 0; k < flag_count; ++k) flags[k] = guestos::load_u16(rdram, flags_address + 2u * k);
    {
        std::lock_guard lock(flag_log_mutex);
        // The first poll in a match after a reset logs even if all flags are zero; after that only
        // a difference does, which keeps the log quiet at polling rate.
        if (!flags_logged || flags != logged_flags) {
            flags_logged = true;
            logged_flags = flags;
            std::fprintf(stderr, "CHEATFLAGS poll=%u", current_poll_count());
            for (uint16_t v : flags) std::fprintf(stderr, " %04X", v);
            std::fprintf(stderr, "\n");
        }
    }
    // Bit 0 is player 1, so nothing is forced while the computer plays that position.
    if (cheat_enabled("always_on_fire") && (guestos::load_u16(rdram, human_mask_address) & 1u)) {
        guestos::store_u16(rdram, fire_state_address, 0);
        const int16_t streak = static_cast<int16_t>(guestos::load_u16(rdram, fire_streak_address));
        // A streak of 3 or 4 is left as the game has it; anything else, such as 0 after a reset,
        // becomes 4.
        if (streak != 3 && streak != 4) guestos::store_u16(rdram, fire_streak_address, 4);
    }
}

void reset_cheat_flag_log() {
    std::lock_guard lock(flag_log_mutex);
    // Clearing the marker is enough: the next poll in a match logs without regard to the old
    // values.
    flags_logged = false;
}

// Runs through the human players in turn. For each one, every enabled matchup code goes through
// the game's handler first, and the flags without such a code are written afterwards, so a handler
// call for that player cannot undo them. With no cheat enabled, guest memory is left untouched.
extern "C" void kestrune_cheats_matchup(uint8_t* rdram, recomp_context* ctx) {
    if (enabled.empty()) return;
    const uint16_t humans = guestos::load_u16(rdram, human_mask_address);
    for (int i = 0; i < 4; ++i) {
        if (!(humans & (1u << i))) continue;
        for (const MatchupCode& row : matchup_codes) {
            if (!cheat_enabled(row.id)) continue;
            const uint32_t slot = code_slot_address + 2u * static_cast<uint32_t>(i);
            // The slot is borrowed: the enabled code is put in place for the handler and the
            // player's own value is restored after the call, so each code starts from the same
            // slot contents.
            const uint16_t saved = guestos::load_u16(rdram, slot);
            guestos::store_u16(rdram, slot, row.code);
            // A fresh copy for every call keeps register changes made by the handler from reaching
            // the next call or the caller.
            recomp_context call = handler_context(*ctx, i);
            get_function(code_handler_address)(rdram, &call);
            guestos::store_u16(rdram, slot, saved);
        }
        // The player's bit in the per-player flags: index 2 gives 4.
        const auto m = static_cast<uint16_t>(1u << i);
        if (cheat_enabled("big_head")) {
            // Setting one head flag clears the other for the same player, so the game never sees
            // both bits from here.
            set_mask_bit(rdram, big_head_address, m);
            clear_mask_bit(rdram, huge_head_address, m);
        }
        if (cheat_enabled("huge_head")) {
            set_mask_bit(rdram, huge_head_address, m);
            clear_mask_bit(rdram, big_head_address, m);
        }
        if (cheat_enabled("shot_percentage")) set_mask_bit(rdram, shot_percentage_address, m);
        if (cheat_enabled("no_tag_arrow")) set_mask_bit(rdram, no_tag_arrow_address, m);
        if (cheat_enabled("no_drift")) set_mask_bit(rdram, no_drift_address, m);
        // These last three flags are plain switches, not player masks; writing 1 again for another
        // human changes nothing, and with no human player they are not written.
        if (cheat_enabled("no_cpu_assist")) guestos::store_u16(rdram, no_cpu_assist_address, 1);
        if (cheat_enabled("aba_ball")) guestos::store_u16(rdram, aba_ball_address, 1);
        if (cheat_enabled("rooftop")) guestos::store_u16(rdram, rooftop_address, 1);
    }
    // The flags are read back from guest memory, so the line shows the result of the handler calls
    // too; players 1 and 3 print as players=5.
    std::fprintf(stderr, "CHEATS applied at matchup: players=%X flags", humans);
    for (int k = 0; k < flag_count; ++k) std::fprintf(stderr, " %04X", guestos::load_u16(rdram, flags_address + 2u * k));
    std::fprintf(stderr, "\n");
}
