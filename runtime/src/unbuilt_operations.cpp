// Runtime operations whose subsystems are not here yet: reaching one ends the process
// with a "FAIL: unimplemented" line naming it. Each entry goes when its subsystem lands.
#include "guestos/src/guest_fail.h"
#include "runtime/src/pi_dma.h"

namespace runtime {

namespace {
[[noreturn]] void unimplemented(const char* name) {
    guestos::guest_fail(true, "unimplemented %s\n", name);
}
} // namespace

void do_dma(uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { unimplemented("do_dma"); }

} // namespace runtime
