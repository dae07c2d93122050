// Operations whose subsystems are not here yet: reaching one ends the process with a
// "FAIL: unimplemented" line naming it. Each entry goes when its subsystem lands.
#include "guestos/src/events.h"
#include "guestos/src/guest_fail.h"
#include "guestos/src/timers.h"

namespace guestos {

namespace {
[[noreturn]] void unimplemented(const char* name) {
    guest_fail(true, "unimplemented %s\n", name);
}
} // namespace

void set_event_message(uint32_t, uint32_t, uint32_t) { unimplemented("set_event_message"); }
void submit_rsp_task(uint8_t*, uint32_t) { unimplemented("submit_rsp_task"); }
void vi_set_mode(uint8_t*, uint32_t) { unimplemented("vi_set_mode"); }
void vi_set_event(uint32_t, uint32_t, uint32_t) { unimplemented("vi_set_event"); }
void vi_swap_buffer(uint32_t) { unimplemented("vi_swap_buffer"); }
void vi_black(uint32_t) { unimplemented("vi_black"); }
void vi_set_special_features(uint32_t) { unimplemented("vi_set_special_features"); }

uint64_t get_count() { unimplemented("get_count"); }
uint64_t get_time() { unimplemented("get_time"); }
void set_timer(uint8_t*, uint32_t, uint64_t, uint64_t, uint32_t, uint32_t) { unimplemented("set_timer"); }

} // namespace guestos
