/*
 * Walks a PIF RAM block and answers its commands in place. run_pif_commands cuts each command into
 * spans over the same 64 bytes and hands them to run_joybus_command, which checks the connection
 * and picks the reply. Pak reads and writes work on the channel's in-memory image, and a write
 * that changes it also asks for a save. Errors are reported as bits ORed into the command's
 * receive-length byte.
 */
#include "runtime/src/joybus.h"

#include <algorithm>

#include "runtime/src/controller_connection.h"
#include "runtime/src/controller_pak.h"
#include "runtime/src/pak_crc.h"

namespace runtime {

namespace {

constexpr uint8_t kCommandStatus = 0x00;
constexpr uint8_t kCommandPakRead = 0x02;
constexpr uint8_t kCommandPakWrite = 0x03;
constexpr uint8_t kCommandReset = 0xFF;
constexpr size_t kBlockSize = 32;

// The block address of a pak command; the low 5 bits are ignored.
uint32_t block_address(std::span<const uint8_t> tx) { return ((uint32_t{tx[1]} << 8) | tx[2]) & 0xFFE0u; }

void pak_read(int channel, std::span<const uint8_t> tx, std::span<uint8_t> rx, uint8_t& rx_length) {
    // One command byte and two address bytes go in; 32 data bytes and their CRC come out, so 33
    // receive bytes are needed.
    if (tx.size() < 3 || rx.size() < kBlockSize + 1) {
        rx_length |= kJoybusBadLength;
        return;
    }
    const uint32_t address = block_address(tx);
    const ControllerPak& pak = controller_pak(channel);
    std::array<uint8_t, kBlockSize> data{};
    // The address is a multiple of 32, so a block that starts below the size fits whole: the last
    // one is 0x7FE0. From 0x8000 up the read gives zeros with their CRC.
    if (address < kControllerPakSize) {
        std::copy_n(pak.image.begin() + address, kBlockSize, data.begin());
    }
    std::copy(data.begin(), data.end(), rx.begin());
    rx[kBlockSize] = pak_data_crc(data);
}

void pak_write(int channel, std::span<const uint8_t> tx, std::span<uint8_t> rx, uint8_t& rx_length) {
    if (tx.size() < 3 + kBlockSize || rx.size() < 1) {
        rx_length |= kJoybusBadLength;
        return;
    }
    const uint32_t address = block_address(tx);
    const std::span<const uint8_t, kBlockSize> data = tx.subspan<3, kBlockSize>();
    ControllerPak& pak = controller_pak(channel);
    if (address < kControllerPakSize) {
        auto target = pak.image.begin() + address;
        // Writing the same data again causes no save.
        if (!std::equal(data.begin(), data.end(), target)) {
            std::copy(data.begin(), data.end(), target);
            save_controller_pak(channel);
        }
    }
    // The CRC is returned even for an address past the image, where nothing is stored.
    rx[0] = pak_data_crc(data);
}

} // namespace

void run_joybus_command(int channel, std::span<const uint8_t> tx, std::span<uint8_t> rx, uint8_t& rx_length) {
    // The connection is asked for every command on channels 0 to 3, also for one without a
    // transmit byte: the front end's answer does more than answer.
    if (channel >= 4 || !input_is_connected(channel) || tx.empty()) {
        rx_length |= kJoybusNoResponse;
        return;
    }
    switch (tx[0]) {
    case kCommandStatus:
    case kCommandReset:
        if (rx.size() >= 3) {
            // A standard controller with a pak inserted.
            rx[0] = 0x05;
            rx[1] = 0x00;
            rx[2] = 0x01;
        }
        return;
    case kCommandPakRead:
        pak_read(channel, tx, rx, rx_length);
        return;
    case kCommandPakWrite:
        pak_write(channel, tx, rx, rx_length);
        return;
    default:
        rx_length |= kJoybusNoResponse;
        return;
    }
}

void run_pif_commands(std::array<uint8_t, kPifRamSize>& pif_ram) {
    size_t p = 0;
    int channel = 0;
    while (p < kPifRamSize - 1) {
        const uint8_t b = pif_ram[p];
        if (b == 0xFE) {
            return;
        }
        if (b == 0xFF) {
            ++p;
            continue;
        }
        if (b == 0x00) {
            ++channel;
            ++p;
            continue;
        }
        const size_t tx = b & 0x3Fu;
        const size_t rx = pif_ram[p + 1] & 0x3Fu;
        // With 3 transmit and 33 receive bytes, a command at 0 ends at 38; a second one would end
        // at 76, past 63, and stops the walk.
        if (p + 2 + tx + rx > kPifRamSize - 1) {
            return;
        }
        const std::span<uint8_t> block(pif_ram);
        // Both lengths were taken beforehand, so error bits set in the length byte do not shift
        // the next command.
        run_joybus_command(channel, block.subspan(p + 2, tx), block.subspan(p + 2 + tx, rx), pif_ram[p + 1]);
        p += 2 + tx + rx;
        ++channel;
    }
}

} // namespace runtime
