/* The guest's floating-point environment: its control and status register (FCSR, kept in
 * the register record so that it follows the guest thread) and the host rounding mode that
 * follows it. Shared by generated code and by the program's __osSetFpcCsr shim.
 *
 * FCSR bits used: 0-1 rounding mode (nearest, zero, up, down), 7-11 exception enables
 * (inexact, underflow, overflow, divide by zero, invalid), 23 the compare condition, 24 FS
 * (denormal results are flushed). */
#ifndef KESTRUNE_GUEST_FPU_H
#define KESTRUNE_GUEST_FPU_H

#include <fenv.h>
#include <stdint.h>
#include "kestrune/recomp.h"

#define KG_FCSR_RM 3u
#define KG_FCSR_ENABLE_INEXACT (1u << 7)
#define KG_FCSR_ENABLE_UNDERFLOW (1u << 8)
#define KG_FCSR_ENABLE_OVERFLOW (1u << 9)
#define KG_FCSR_ENABLE_DIVIDE (1u << 10)
#define KG_FCSR_ENABLE_INVALID (1u << 11)
#define KG_FCSR_CONDITION (1u << 23)
#define KG_FCSR_FS (1u << 24)

/* What a guest thread starts with: the console's OS gives every thread FS and the invalid
 * operation enable. */
#define KG_FCSR_THREAD_DEFAULT (KG_FCSR_FS | KG_FCSR_ENABLE_INVALID)

/* Sets the guest's FCSR and the host rounding mode; returns the old FCSR. */
static inline uint32_t kg_fcsr_set(recomp_context* ctx, uint32_t value) {
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    const uint32_t old = ctx->fcsr;
    ctx->fcsr = value;
    fesetround(modes[value & KG_FCSR_RM]);
    return old;
}

#endif
