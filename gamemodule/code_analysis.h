// Static analysis that divides the game's code region into functions.
//
// The image carries no symbols: function starts are the targets of JAL instructions,
// code addresses found in data words or built by LUI/ADDIU pairs, and the first
// instruction after each function's end, repeated until nothing new turns up.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace gamemodule {

struct FunctionRange {
    uint32_t start;
    uint32_t end;  // the next function's start; the last one ends at the code region's end
    bool operator==(const FunctionRange&) const = default;
};

struct CodeAnalysis {
    std::set<uint32_t> call_targets;        // every function start
    std::set<uint32_t> jump_table_words;    // addresses of data words that belong to jump tables
    std::set<uint32_t> pointer_targets;     // starts found through code pointers
    std::vector<FunctionRange> functions;   // ascending, contiguous
};

// In the code region, word aligned and not zero.
bool is_code_target(std::span<const uint8_t> image, uint32_t address);

// The address looks like the first instruction after a function that returned: the return
// (or the return and a non-zero delay slot) lies before it, behind at most fifteen zero words.
bool follows_function_end(std::span<const uint8_t> image, uint32_t address);

// Where the function that begins at start ends: after the first return, leaving jump or
// self loop that no forward branch seen so far jumps over; limit when there is none.
// The result exceeds limit when the ending return is the last word before limit.
uint32_t function_end(std::span<const uint8_t> image, uint32_t start, uint32_t limit);

// The start of the function whose range holds the address (the greatest start not above
// it); nothing when no function starts at or below the address.
std::optional<uint32_t> containing_function_start(const std::vector<FunctionRange>& functions,
                                                  uint32_t address);

// The image must hold the whole code section (the caller checks its size).
CodeAnalysis analyse_game_code(std::span<const uint8_t> image);

}  // namespace gamemodule
