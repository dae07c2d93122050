// The joybus commands of a PIF RAM command block: device status, controller pak block
// read and block write. The caller holds the SI lock.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace runtime {

constexpr size_t kPifRamSize = 64;

// Reply bits in a command's receive-length byte.
constexpr uint8_t kJoybusNoResponse = 0x80;
constexpr uint8_t kJoybusBadLength = 0x40;

// Walks the block from byte 0: 0xFE ends it, 0xFF is padding, 0x00 skips a channel, any
// other byte starts a command (transmit length, receive length, transmit bytes, receive
// bytes) on the next channel. A command that would run past byte 62 ends the walk;
// byte 63 is left as it is.
void run_pif_commands(std::array<uint8_t, kPifRamSize>& pif_ram);

// One command on a channel; error bits go into `rx_length`.
void run_joybus_command(int channel, std::span<const uint8_t> tx, std::span<uint8_t> rx, uint8_t& rx_length);

} // namespace runtime
