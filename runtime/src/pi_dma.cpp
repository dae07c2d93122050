#include "runtime/src/pi_dma.h"

#include <stdexcept>

#include "guestos/src/external_messages.h"
#include "runtime/src/rom_image.h"

namespace runtime {

void do_dma(uint8_t* rdram, uint32_t queue, uint32_t rdram_address, uint32_t device_address, uint32_t length,
            uint32_t direction) {
    if (direction != 0) {
        throw std::runtime_error("ROM DMA write unimplemented");
    }
    copy_rom_range("PI DMA", rdram, rdram_address, device_address, length);
    // The completion message word is always 0, whatever I/O message the game passed.
    guestos::post_external_message(queue, 0, false, guestos::kEventPi);
}

} // namespace runtime
