// Shims whose libultra work has no counterpart here.
#include "runtime/src/guest_interface.h"

extern "C" {

void osInitialize_recomp(uint8_t*, recomp_context*) {}

// Reports 0, which in libultra means the task did not yield; this agrees with osSpTaskYield being
// empty below.
void osSpTaskYielded_recomp(uint8_t*, recomp_context* ctx) { ctx->r2 = 0; }

// The shims work on guest memory directly through rdram, so there is no cached copy to drop or
// write back.
void osInvalDCache_recomp(uint8_t*, recomp_context*) {}
void osInvalICache_recomp(uint8_t*, recomp_context*) {}
void osWritebackDCache_recomp(uint8_t*, recomp_context*) {}
void osWritebackDCacheAll_recomp(uint8_t*, recomp_context*) {}
// osSpTaskStartGo hands the task over whole, so a separate load step has nothing to do.
void osSpTaskLoad_recomp(uint8_t*, recomp_context*) {}
void osSpTaskYield_recomp(uint8_t*, recomp_context*) {}
void osSetIntMask_recomp(uint8_t*, recomp_context*) {}
void osCreatePiManager_recomp(uint8_t*, recomp_context*) {}
void osCreateViManager_recomp(uint8_t*, recomp_context*) {}
void __osSpSetPc_recomp(uint8_t*, recomp_context*) {}
void __osSiGetAccess_recomp(uint8_t*, recomp_context*) {}
void __osSiRelAccess_recomp(uint8_t*, recomp_context*) {}
void __osDisableInt_recomp(uint8_t*, recomp_context*) {}
void __osRestoreInt_recomp(uint8_t*, recomp_context*) {}

} // extern "C"
