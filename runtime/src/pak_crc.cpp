#include "runtime/src/pak_crc.h"

namespace runtime {

uint8_t pak_data_crc(std::span<const uint8_t, 32> block) {
    uint32_t crc = 0;
    // 33 bytes: the data, then a zero byte that flushes the register.
    for (size_t i = 0; i <= block.size(); ++i) {
        const uint8_t byte = i < block.size() ? block[i] : 0;
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (crc & 0x80u) != 0;
            crc = ((crc << 1) | ((byte >> bit) & 1u)) & 0xFFu;
            if (top) {
                crc ^= 0x85u;
            }
        }
    }
    return static_cast<uint8_t>(crc);
}

} // namespace runtime
