// The configuration of the game-code recompiler, generated from the ROM image: the list of
// the game's functions (symbols text) and the lines of C it inserts into them (hooks text).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gamemodule {

// Fixed sites of the supported game build.
inline constexpr uint32_t context_save_address = 0x80068C40;
inline constexpr uint32_t sprite_dispatcher_start = 0x8005B770;
inline constexpr uint32_t sprite_dispatcher_return = 0x8005C140;
inline constexpr uint32_t player_draw_start = 0x800606D4;
inline constexpr uint32_t player_draw_end = 0x80061484;
inline constexpr uint32_t cheats_hook_address = 0x80048E60;
inline constexpr int sprite_dispatcher_call_count = 12;

struct RecompConfig {
    std::string symbols_toml;
    std::string hooks_toml;
    uint64_t function_count = 0;
};

// True with all three fields of config set; false with the reason in error, config untouched.
bool generate_recomp_config(std::span<const uint8_t> image, RecompConfig& config, std::string& error);

}  // namespace gamemodule
