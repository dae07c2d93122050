/*
 * Copies a 64-byte block between guest memory and one static PIF RAM image that outlives each
 * call, so a read returns what earlier writes and commands left there.
 */
#include "runtime/src/si_dma.h"

#include <mutex>

#include "guestos/src/rdram.h"
#include "runtime/src/dma_bounds.h"

namespace runtime {

namespace {
// Guards the PIF RAM, the command walk and the controller pak records.
std::mutex si_mutex;
std::array<uint8_t, kPifRamSize> pif_ram{};
} // namespace

void si_exchange(uint8_t* rdram, uint32_t direction, uint32_t address) {
    // Checked before the lock and before the first byte moves, so a bad range never leaves the
    // image half written.
    require_rdram_range("SI DMA", address, kPifRamSize);
    std::lock_guard lock(si_mutex);
    if (direction == 1) {
        for (uint32_t i = 0; i < kPifRamSize; ++i) {
            pif_ram[i] = guestos::load_u8(rdram, address + i);
        }
        if (pif_ram[kPifRamSize - 1] & 1u) {
            run_pif_commands(pif_ram);
        }
    } else {
        for (uint32_t i = 0; i < kPifRamSize; ++i) {
            guestos::store_u8(rdram, address + i, pif_ram[i]);
        }
    }
}

} // namespace runtime
