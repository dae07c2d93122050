/*
 * Divides the image's code region into contiguous function ranges by collecting start addresses in
 * one ordered set. Direct call targets come first, then addresses found in data words or built by
 * instruction pairs, then the code that follows a known function. The order of the passes matters:
 * jump table words must be known before the data scan, which skips them, and both pointer scans
 * check their candidates against the call targets. A range finally runs up to the next start.
 */
#include "gamemodule/code_analysis.h"

#include <algorithm>
#include <array>

#include "gamemodule/code_section.h"
#include "gamemodule/mips_instructions.h"
#include "gamemodule/rom_words.h"

namespace gamemodule {

namespace {

constexpr uint32_t jump_table_reach = 0x4000;  // entries lie this close to their JR
// Limits the search from JR back to LW and again the one from LW back to LUI, so the LUI may lie
// up to 22 words before the JR.
constexpr int lookback_words = 11;

// A word can look like a code address by chance, so it must also be a call target or come right
// after a function's end.
bool looks_like_function_start(std::span<const uint8_t> image, const std::set<uint32_t>& call_targets,
                               uint32_t address) {
    return is_code_target(image, address) &&
           (call_targets.count(address) != 0 || follows_function_end(image, address));
}

void collect_calls(std::span<const uint8_t> image, std::set<uint32_t>& call_targets) {
    for (uint32_t p = section_vram; p < code_region_end; p += 4) {
        uint32_t w = read_rom_word(image, p);
        if (!is_jal(w)) continue;
        uint32_t t = jal_target(p, w);
        if (in_code_region(t)) call_targets.insert(t);
    }
}

// Finds the table of a `jr reg` that was loaded by `lui base, hi` / `lw reg, lo(base)`.
void collect_jump_table(std::span<const uint8_t> image, uint32_t jr_address, uint32_t jr_word,
                        std::set<uint32_t>& table_words) {
    uint32_t reg = mips_rs(jr_word);
    std::optional<uint32_t> lw_address;
    for (int i = 1; i <= lookback_words; ++i) {
        uint32_t a = jr_address - 4u * uint32_t(i);
        uint32_t w = read_rom_word(image, a);
        if (is_lw(w) && mips_rt(w) == reg) {
            lw_address = a;
            break;
        }
    }
    if (!lw_address) return;
    uint32_t lw = read_rom_word(image, *lw_address);
    uint32_t base = mips_rs(lw);
    std::optional<uint32_t> lui;
    for (int i = 1; i <= lookback_words; ++i) {
        uint32_t w = read_rom_word(image, *lw_address - 4u * uint32_t(i));
        if (is_lui(w) && mips_rt(w) == base) {
            lui = w;
            break;
        }
    }
    if (!lui) return;
    // The low half is a signed offset: 0x8008 in the LUI with an offset of -0x7F00 gives
    // 0x80078100.
    uint32_t table = (mips_imm(*lui) << 16) + uint32_t(mips_simm(lw));
    if (table < code_region_end || table > section_end - 1) return;
    // Nothing here gives the table's length, so the first word that is not a code address near the
    // JR ends it.
    for (uint32_t a = table; a < section_end; a += 4) {
        uint32_t e = read_rom_word(image, a);
        // Signed 64-bit arithmetic keeps a case label that lies before the JR a small negative
        // distance instead of a huge unsigned one.
        int64_t distance = int64_t(e) - int64_t(jr_address);
        if (!in_code_region(e) || distance >= int64_t(jump_table_reach) ||
            distance <= -int64_t(jump_table_reach))
            break;
        table_words.insert(a);
    }
}

void collect_jump_tables(std::span<const uint8_t> image, std::set<uint32_t>& table_words) {
    for (uint32_t j = section_vram; j < code_region_end; j += 4) {
        uint32_t w = read_rom_word(image, j);
        // Register 31 holds the return address, so a JR through it is a return and has no table.
        if (is_jr(w) && mips_rs(w) != 31) collect_jump_table(image, j, w, table_words);
    }
}

void collect_data_pointers(std::span<const uint8_t> image, const CodeAnalysis& a,
                           std::set<uint32_t>& pointers) {
    for (uint32_t d = code_region_end; d < section_end; d += 4) {
        // Table entries point at labels inside functions, and a label just after a return would
        // otherwise pass as a function start.
        if (a.jump_table_words.count(d) != 0) continue;
        uint32_t w = read_rom_word(image, d);
        if (looks_like_function_start(image, a.call_targets, w)) pointers.insert(w);
    }
}

// Addresses formed by `lui reg, hi` and a later `addiu x, reg, lo`. The table of upper
// halves lives across functions on purpose: it is never cleared.
void collect_built_pointers(std::span<const uint8_t> image, const std::set<uint32_t>& call_targets,
                            std::set<uint32_t>& pointers) {
    std::array<std::optional<uint32_t>, 32> upper{};
    for (uint32_t p = section_vram; p < code_region_end; p += 4) {
        uint32_t w = read_rom_word(image, p);
        if (is_lui(w)) {
            upper[mips_rt(w)] = mips_imm(w) << 16;
        } else if (is_addiu(w) && upper[mips_rs(w)]) {
            uint32_t v = *upper[mips_rs(w)] + uint32_t(mips_simm(w));
            if (looks_like_function_start(image, call_targets, v)) pointers.insert(v);
        }
    }
}

// Adds the first non-zero word after each known function, until a pass adds nothing.
void collect_following_functions(std::span<const uint8_t> image, std::set<uint32_t>& call_targets) {
    bool added = true;
    while (added) {
        added = false;
        // The pass works on a snapshot, so a start added here gets its own end examined in the
        // next pass.
        std::vector<uint32_t> starts(call_targets.begin(), call_targets.end());
        for (size_t i = 0; i < starts.size(); ++i) {
            uint32_t limit = i + 1 < starts.size() ? starts[i + 1] : code_region_end;
            uint32_t e = function_end(image, starts[i], limit);
            // When the ending return is the last word before limit, e is limit + 4 and this loop
            // does not run.
            for (uint32_t a = e; a < limit; a += 4) {
                if (read_rom_word(image, a) == 0) continue;
                if (call_targets.insert(a).second) added = true;
                break;
            }
        }
    }
}

}  // namespace

bool is_code_target(std::span<const uint8_t> image, uint32_t address) {
    return in_code_region(address) && address % 4 == 0 && read_rom_word(image, address) != 0;
}

bool follows_function_end(std::span<const uint8_t> image, uint32_t address) {
    if (address == section_vram) return true;
    uint32_t w = address - 4;
    while (w > address - 64 && read_rom_word(image, w) == 0) w -= 4;
    // w is now the nearest non-zero word before the address, or address - 64. It is the return
    // itself when the delay slot was zero, otherwise the return may stand one word lower.
    return read_rom_word(image, w) == mips_return || read_rom_word(image, w - 4) == mips_return;
}

uint32_t function_end(std::span<const uint8_t> image, uint32_t start, uint32_t limit) {
    if (start >= limit) return limit;
    // The farthest forward branch target so far. After a branch from 0x80001000 to 0x80001020, a
    // return at 0x80001010 does not end the function.
    uint32_t reach = start;
    for (uint32_t i = start;;) {
        if (rom_word_in_image(image, i)) {
            uint32_t w = read_rom_word(image, i);
            uint32_t target = 0;
            if (branch_target(i, w, target) && target > reach) reach = target;
            if (i >= reach) {
                // The 8 bytes cover this instruction and its delay slot, which still belongs to
                // the function.
                if (w == mips_return || w == mips_self_loop) return i + 8;
                if (is_j(w)) {
                    uint32_t t = jal_target(i, w);
                    if (t < start || t >= i + 8) return i + 8;  // a jump that leaves the function
                }
            }
        }
        i += 4;
        if (i >= limit) return limit;
    }
}

std::optional<uint32_t> containing_function_start(const std::vector<FunctionRange>& functions,
                                                  uint32_t address) {
    auto it = std::upper_bound(functions.begin(), functions.end(), address,
                               [](uint32_t a, const FunctionRange& f) { return a < f.start; });
    // The list must be ascending for this search. Range ends are not compared, so an address past
    // the last range still yields the last function.
    if (it == functions.begin()) return std::nullopt;
    return std::prev(it)->start;
}

CodeAnalysis analyse_game_code(std::span<const uint8_t> image) {
    CodeAnalysis a;
    collect_calls(image, a.call_targets);
    collect_jump_tables(image, a.jump_table_words);
    collect_data_pointers(image, a, a.pointer_targets);
    collect_built_pointers(image, a.call_targets, a.pointer_targets);
    a.call_targets.insert(a.pointer_targets.begin(), a.pointer_targets.end());
    collect_following_functions(image, a.call_targets);

    a.functions.reserve(a.call_targets.size());
    for (auto it = a.call_targets.begin(); it != a.call_targets.end(); ++it) {
        auto next = std::next(it);
        a.functions.push_back({*it, next != a.call_targets.end() ? *next : code_region_end});
    }
    return a;
}

}  // namespace gamemodule
