// Guest breaks and out-of-range switch jumps: both end the process.
#include "guestos/src/guest_fail.h"
#include "runtime/src/guest_interface.h"

extern "C" void do_break(uint32_t guest_pc) {
    guestos::guest_fail(false, "break at 0x%08X\n", guest_pc);
}

extern "C" void switch_error(const char* function_name, uint32_t guest_address, uint32_t table_address) {
    guestos::guest_fail(false, "switch-case out of bounds in %s at 0x%08X (table 0x%08X)\n",
                        function_name != nullptr ? function_name : "(null)", guest_address, table_address);
}
