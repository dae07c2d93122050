// The function table's lookup as generated code calls it, for indirect calls.
#include "guestos/src/function_table.h"
#include "runtime/src/guest_interface.h"

extern "C" recomp_func_t get_function(uint32_t guest_address) { return guestos::guest_function(guest_address); }
