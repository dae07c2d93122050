// Where the pad-reader game module keeps what it saw, in guest memory.
#pragma once

#include <cstdint>

namespace pad_reader_game {

constexpr uint32_t kGameMode = 0x800A71C4u;
constexpr uint32_t kBitPattern = 0x80300010u;
constexpr uint32_t kStatus = 0x80300020u;
constexpr uint32_t kPads = 0x80300040u;     // 4 pad records of 6 bytes
constexpr uint32_t kReads = 45;
constexpr uint32_t kReadLog = 0x80310000u;  // per read: the first 8 bytes of the pad records
constexpr uint32_t kHandlerLog = 0x80310800u; // count, then (player, code) pairs
constexpr uint32_t kFrequency = 0x80310900u;
constexpr uint32_t kDone = 0x80310904u;
constexpr uint32_t kSound = 0x80320000u;

} // namespace pad_reader_game
