/*
 * Tests address ranges by arithmetic alone, without touching guest memory or the ROM image. A
 * predicate compares a guest range with the committed size, and the two checkers pass a bad range
 * to guest_fail.
 */
#include "runtime/src/dma_bounds.h"

#include "guestos/src/guest_fail.h"
#include "guestos/src/rdram.h"
#include "platform/guest_memory.h"

namespace runtime {

namespace {
constexpr uint32_t kRomBase = 0x10000000u;
}

bool rdram_range_ok(uint32_t address, uint64_t length) {
    // Adding in 64 bits keeps a high offset plus a 32-bit length from wrapping back into range.
    return uint64_t{guestos::rdram_offset(address)} + length <= platform::kGuestMemoryCommit;
}

void require_rdram_range(const char* what, uint32_t address, uint64_t length) {
    if (!rdram_range_ok(address, length)) {
        guestos::guest_fail(true, "%s of 0x%llX bytes at guest address 0x%08X reaches past guest memory\n", what,
                            static_cast<unsigned long long>(length), address);
    }
}

void require_rom_range(const char* what, uint32_t cartridge_address, uint64_t length, size_t rom_size) {
    // The base test must come first: without it 0x0FFFFFFF would wrap to offset 0xFFFFFFFF.
    const bool inside = cartridge_address >= kRomBase &&
                        uint64_t{cartridge_address - kRomBase} + length <= static_cast<uint64_t>(rom_size);
    if (!inside) {
        guestos::guest_fail(true,
                            "%s of 0x%llX bytes from cartridge address 0x%08X reaches outside the ROM image "
                            "(0x%zX bytes)\n",
                            what, static_cast<unsigned long long>(length), cartridge_address, rom_size);
    }
}

} // namespace runtime
