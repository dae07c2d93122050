/* The guest CPU state that every recompiled function receives with the RDRAM base.
 * Shared by the program and by generated code; the layout is fixed (552 bytes). */
#ifndef KESTRUNE_RECOMP_H
#define KESTRUNE_RECOMP_H

#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t gpr;

/* One floating-point register. In 32-register mode (FR=1) each holds a double or a
 * single in its low word; in 16-register mode (FR=0) the odd single lives in the
 * upper word of the even register below it. */
typedef union fpr {
    double d;
    struct {
        float fl;
        float fh;
    };
    struct {
        uint32_t u32l;
        uint32_t u32h;
    };
    uint64_t u64;
} fpr;

typedef struct recomp_context {
    gpr r0, r1, r2, r3, r4, r5, r6, r7,
        r8, r9, r10, r11, r12, r13, r14, r15,
        r16, r17, r18, r19, r20, r21, r22, r23,
        r24, r25, r26, r27, r28, r29, r30, r31;
    fpr f0, f1, f2, f3, f4, f5, f6, f7,
        f8, f9, f10, f11, f12, f13, f14, f15,
        f16, f17, f18, f19, f20, f21, f22, f23,
        f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t hi, lo;          /* the multiply and divide results, kept across calls */
    uint32_t* f_odd;          /* where single-precision odd registers live (see fpr) */
    uint32_t status_reg;      /* coprocessor 0 status */
    uint8_t mips3_float_mode; /* 1 when status bit 26 (FR) is set */
    uint8_t pad[3];
    uint32_t fcsr;            /* floating-point control and status (31), condition bit 23 */
    uint32_t reserved;
} recomp_context;

typedef void (*recomp_func_t)(uint8_t* rdram, recomp_context* ctx);

#ifdef __cplusplus
}
#define KESTRUNE_RECOMP_CHECK(cond, msg) static_assert(cond, msg)
#else
#define KESTRUNE_RECOMP_CHECK(cond, msg) _Static_assert(cond, msg)
#endif

KESTRUNE_RECOMP_CHECK(sizeof(fpr) == 8, "fpr is 8 bytes");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, r31) == 248, "r31 at 248");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, f0) == 256, "f0 at 256");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, hi) == 512, "hi at 512");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, lo) == 520, "lo at 520");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, f_odd) == 528, "odd-float pointer at 528");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, status_reg) == 536, "status word at 536");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, mips3_float_mode) == 540, "float-mode flag at 540");
KESTRUNE_RECOMP_CHECK(offsetof(recomp_context, fcsr) == 544, "float control word at 544");
KESTRUNE_RECOMP_CHECK(sizeof(recomp_context) == 552, "recomp_context is 552 bytes");

#endif
