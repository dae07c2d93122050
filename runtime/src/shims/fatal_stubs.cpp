// libultra internals that the recompiled game must never reach.
#include "guestos/src/guest_fail.h"
#include "runtime/src/guest_interface.h"

namespace {
// Does not return, so no guest code runs on after a stub and the stubs need not set a result
// register.
[[noreturn]] void unreviewed_internal(const char* name) {
    guestos::guest_fail(true, "unreviewed libultra internal %s reached\n", name);
}
} // namespace

extern "C" {

// Each stub passes its own libultra name, so the failure line tells which internal was reached.
void __osEnqueueAndYield_recomp(uint8_t*, recomp_context*) { unreviewed_internal("__osEnqueueAndYield"); }
void __osEnqueueThread_recomp(uint8_t*, recomp_context*) { unreviewed_internal("__osEnqueueThread"); }
void __osPiRawStartDma_recomp(uint8_t*, recomp_context*) { unreviewed_internal("__osPiRawStartDma"); }
void __osPopThread_recomp(uint8_t*, recomp_context*) { unreviewed_internal("__osPopThread"); }

} // extern "C"
