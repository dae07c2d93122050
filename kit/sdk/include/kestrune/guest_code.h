/* What recompiled game code compiles against: guest memory access, the arithmetic the
 * VR4300 defines where C does not (division by zero, float conversions), the floating-point
 * register views, and the program's entry points that generated code calls.
 *
 * Guest memory (RDRAM) holds 32-bit words in host byte order: the byte at guest offset X
 * lives at host offset X ^ 3, the halfword at X ^ 2. Cached (0x80000000) and uncached
 * (0xA0000000) addresses reach the same RDRAM; any other address lands outside the committed
 * part of the guest memory reservation and faults. */
#ifndef KESTRUNE_GUEST_CODE_H
#define KESTRUNE_GUEST_CODE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <float.h>
#include <math.h>
#include <string.h>
#include "kestrune/guest_fpu.h"
#include "kestrune/recomp.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KG_NORETURN __attribute__((noreturn))
#else
#define KG_NORETURN
#endif

/* Entry points of the program. */
recomp_func_t get_function(uint32_t vram);
KG_NORETURN void switch_error(const char* func, uint32_t vram, uint32_t jump_table);
KG_NORETURN void do_break(uint32_t vram);
uint32_t cop0_status_read(recomp_context* ctx);
void cop0_status_write(recomp_context* ctx, uint32_t value);

/* Hooks that generated hook text calls. */
void kestrune_safe_point(uint8_t* rdram, recomp_context* ctx, uint32_t pc);
void kestrune_note_save(uint8_t* rdram, recomp_context* ctx, uint32_t resume_pc, uint64_t frame_marker);
void kestrune_ws_frame_begin(uint8_t* rdram, recomp_context* ctx);
void kestrune_ws_floor(uint8_t* rdram, recomp_context* ctx);
void kestrune_ws_sprite_begin(uint8_t* rdram, recomp_context* ctx);
void kestrune_ws_sprite_end(uint8_t* rdram, recomp_context* ctx);
void kestrune_ws_object(uint8_t* rdram, uint64_t a0, uint32_t site);
void kestrune_ws_player_cull(uint8_t* rdram, recomp_context* ctx, int which);
void kestrune_ws_caller(uint32_t call_site);
void kestrune_cheats_matchup(uint8_t* rdram, recomp_context* ctx);

#ifdef __cplusplus
}
#endif

#define RECOMP_FUNC

#if defined(__GNUC__)
#define KG_COLD __attribute__((cold, noinline))
#else
#define KG_COLD
#endif

static inline KG_COLD KG_NORETURN void kg_fatal(const char* what, uint32_t pc) {
    fprintf(stderr, "FAIL: %s at 0x%08X\n", what, pc);
    fflush(stderr);
    abort();
}

typedef uint64_t gpr_t;

/* ---- guest memory ---------------------------------------------------------------- */

static inline uint32_t kg_offset(uint32_t addr) {
    uint32_t off = addr - 0x80000000u;
    if (off < 0x40000000u) off &= 0x1FFFFFFFu; /* KSEG0 and KSEG1 share RDRAM */
    return off;
}

static inline int32_t kg_lw(uint8_t* rdram, uint32_t a) { return *(int32_t*)(rdram + kg_offset(a)); }
static inline int16_t kg_lh(uint8_t* rdram, uint32_t a) { return *(int16_t*)(rdram + (kg_offset(a) ^ 2u)); }
static inline uint16_t kg_lhu(uint8_t* rdram, uint32_t a) { return *(uint16_t*)(rdram + (kg_offset(a) ^ 2u)); }
static inline int8_t kg_lb(uint8_t* rdram, uint32_t a) { return *(int8_t*)(rdram + (kg_offset(a) ^ 3u)); }
static inline uint8_t kg_lbu(uint8_t* rdram, uint32_t a) { return *(uint8_t*)(rdram + (kg_offset(a) ^ 3u)); }
static inline void kg_sw(uint8_t* rdram, uint32_t a, uint32_t v) { *(uint32_t*)(rdram + kg_offset(a)) = v; }
static inline void kg_sh(uint8_t* rdram, uint32_t a, uint32_t v) { *(uint16_t*)(rdram + (kg_offset(a) ^ 2u)) = (uint16_t)v; }
static inline void kg_sb(uint8_t* rdram, uint32_t a, uint32_t v) { *(uint8_t*)(rdram + (kg_offset(a) ^ 3u)) = (uint8_t)v; }
static inline uint64_t kg_ld(uint8_t* rdram, uint32_t a) {
    return ((uint64_t)(uint32_t)kg_lw(rdram, a) << 32) | (uint32_t)kg_lw(rdram, a + 4);
}
static inline void kg_sd(uint8_t* rdram, uint32_t a, uint64_t v) {
    kg_sw(rdram, a, (uint32_t)(v >> 32));
    kg_sw(rdram, a + 4, (uint32_t)v);
}

/* Unaligned accesses, byte by byte in guest (big-endian) order. LWL/LDL fill the register
 * from its most significant byte with the bytes from the address up to the end of the
 * aligned unit; LWR/LDR fill it from its least significant byte with the bytes from the
 * address down to the start of the unit. The 32-bit forms sign-extend their result. */
static inline gpr_t kg_lwl(uint8_t* rdram, uint32_t a, gpr_t old) {
    uint32_t v = (uint32_t)old;
    unsigned n = 4 - (a & 3u);
    for (unsigned i = 0; i < n; i++) {
        unsigned shift = 24 - 8 * i;
        v = (v & ~(0xFFu << shift)) | ((uint32_t)kg_lbu(rdram, a + i) << shift);
    }
    return (gpr_t)(int64_t)(int32_t)v;
}
static inline gpr_t kg_lwr(uint8_t* rdram, uint32_t a, gpr_t old) {
    uint32_t v = (uint32_t)old;
    unsigned n = (a & 3u) + 1;
    for (unsigned i = 0; i < n; i++) {
        unsigned shift = 8 * i;
        v = (v & ~(0xFFu << shift)) | ((uint32_t)kg_lbu(rdram, a - i) << shift);
    }
    return (gpr_t)(int64_t)(int32_t)v;
}
static inline void kg_swl(uint8_t* rdram, uint32_t a, gpr_t value) {
    unsigned n = 4 - (a & 3u);
    for (unsigned i = 0; i < n; i++) kg_sb(rdram, a + i, (uint32_t)(value >> (24 - 8 * i)));
}
static inline void kg_swr(uint8_t* rdram, uint32_t a, gpr_t value) {
    unsigned n = (a & 3u) + 1;
    for (unsigned i = 0; i < n; i++) kg_sb(rdram, a - i, (uint32_t)(value >> (8 * i)));
}
static inline gpr_t kg_ldl(uint8_t* rdram, uint32_t a, gpr_t v) {
    unsigned n = 8 - (a & 7u);
    for (unsigned i = 0; i < n; i++) {
        unsigned shift = 56 - 8 * i;
        v = (v & ~((uint64_t)0xFF << shift)) | ((uint64_t)kg_lbu(rdram, a + i) << shift);
    }
    return v;
}
static inline gpr_t kg_ldr(uint8_t* rdram, uint32_t a, gpr_t v) {
    unsigned n = (a & 7u) + 1;
    for (unsigned i = 0; i < n; i++) {
        unsigned shift = 8 * i;
        v = (v & ~((uint64_t)0xFF << shift)) | ((uint64_t)kg_lbu(rdram, a - i) << shift);
    }
    return v;
}
static inline void kg_sdl(uint8_t* rdram, uint32_t a, gpr_t value) {
    unsigned n = 8 - (a & 7u);
    for (unsigned i = 0; i < n; i++) kg_sb(rdram, a + i, (uint32_t)(value >> (56 - 8 * i)));
}
static inline void kg_sdr(uint8_t* rdram, uint32_t a, gpr_t value) {
    unsigned n = (a & 7u) + 1;
    for (unsigned i = 0; i < n; i++) kg_sb(rdram, a - i, (uint32_t)(value >> (8 * i)));
}

/* ---- integer arithmetic ------------------------------------------------------------ */

#define KG_S32(x) ((gpr_t)(int64_t)(int32_t)(x))

/* The VR4300's results for division by zero and for the one overflowing quotient. */
static inline void kg_div(uint64_t* lo, uint64_t* hi, int32_t a, int32_t b) {
    if (b == 0) { *lo = KG_S32(a >= 0 ? -1 : 1); *hi = KG_S32(a); }
    else if (a == INT32_MIN && b == -1) { *lo = KG_S32(INT32_MIN); *hi = 0; }
    else { *lo = KG_S32(a / b); *hi = KG_S32(a % b); }
}
static inline void kg_divu(uint64_t* lo, uint64_t* hi, uint32_t a, uint32_t b) {
    if (b == 0) { *lo = KG_S32(0xFFFFFFFFu); *hi = KG_S32(a); }
    else { *lo = KG_S32(a / b); *hi = KG_S32(a % b); }
}
static inline void kg_ddiv(uint64_t* lo, uint64_t* hi, int64_t a, int64_t b) {
    if (b == 0) { *lo = (uint64_t)(a >= 0 ? -1 : 1); *hi = (uint64_t)a; }
    else if (a == INT64_MIN && b == -1) { *lo = (uint64_t)INT64_MIN; *hi = 0; }
    else { *lo = (uint64_t)(a / b); *hi = (uint64_t)(a % b); }
}
static inline void kg_ddivu(uint64_t* lo, uint64_t* hi, uint64_t a, uint64_t b) {
    if (b == 0) { *lo = ~(uint64_t)0; *hi = a; }
    else { *lo = a / b; *hi = a % b; }
}
static inline void kg_dmult(uint64_t* lo, uint64_t* hi, int64_t a, int64_t b) {
    __int128 p = (__int128)a * (__int128)b;
    *lo = (uint64_t)p;
    *hi = (uint64_t)((unsigned __int128)p >> 64);
}
static inline void kg_dmultu(uint64_t* lo, uint64_t* hi, uint64_t a, uint64_t b) {
    unsigned __int128 p = (unsigned __int128)a * (unsigned __int128)b;
    *lo = (uint64_t)p;
    *hi = (uint64_t)(p >> 64);
}
/* ADD, SUB, DADD, DSUB trap on overflow; on the console that ends the game. */
static inline int32_t kg_add32(int32_t a, int32_t b, uint32_t pc) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) kg_fatal("integer overflow trap", pc);
    return r;
}
static inline int32_t kg_sub32(int32_t a, int32_t b, uint32_t pc) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) kg_fatal("integer overflow trap", pc);
    return r;
}
static inline int64_t kg_add64(int64_t a, int64_t b, uint32_t pc) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) kg_fatal("integer overflow trap", pc);
    return r;
}
static inline int64_t kg_sub64(int64_t a, int64_t b, uint32_t pc) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) kg_fatal("integer overflow trap", pc);
    return r;
}

/* ---- floating point ------------------------------------------------------------------ */

/* Odd registers as singles: in 32-register mode (FR=1) they are registers of their own,
 * in 16-register mode the upper word of the even register below; f_odd designates
 * register 1's word either way, and register n's word lies (n - 1) * 2 words further. */
#define KG_FODD_U32(ctx, n) ((ctx)->f_odd[((n) - 1) * 2])
#define KG_FODD_S(ctx, n) (*(float*)&(ctx)->f_odd[((n) - 1) * 2])

/* Odd registers as doubles exist only in 32-register mode. */
static inline void kg_require_fr(recomp_context* ctx, uint32_t pc) {
    if (!ctx->mips3_float_mode) kg_fatal("odd double register used in 16-register float mode", pc);
}

/* Float to integer conversions. Values outside the target range or NaN raise the
 * unimplemented-operation exception on the console; here they end the game. */
static inline double kg_round_even(double x) { return x - remainder(x, 1.0); }
static inline int32_t kg_to_w(double x, uint32_t pc) {
    if (!(x >= -2147483648.0 && x < 2147483648.0)) kg_fatal("float to word conversion out of range", pc);
    return (int32_t)x;
}
static inline int64_t kg_to_l(double x, uint32_t pc) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) kg_fatal("float to doubleword conversion out of range", pc);
    return (int64_t)x;
}
/* cvt.w / cvt.l round by the current mode, which the host FPU holds (see kg_fcsr_set). */
static inline int32_t kg_cvt_w(double x, uint32_t pc) { return kg_to_w(nearbyint(x), pc); }
static inline int64_t kg_cvt_l(double x, uint32_t pc) { return kg_to_l(nearbyint(x), pc); }

/* Compares. An unordered signalling compare (conditions 8-15) is an invalid operation. */
static inline int kg_fcmp(recomp_context* ctx, double a, double b, unsigned cond, uint32_t pc) {
    int unordered = isnan(a) || isnan(b);
    if (unordered && (cond & 8u) && (ctx->fcsr & KG_FCSR_ENABLE_INVALID)) kg_fatal("invalid floating-point compare", pc);
    return ((cond & 1u) && unordered) || ((cond & 2u) && !unordered && a == b) ||
           ((cond & 4u) && !unordered && a < b);
}
static inline void kg_set_condition(recomp_context* ctx, int c) {
    ctx->fcsr = (ctx->fcsr & ~KG_FCSR_CONDITION) | (c ? KG_FCSR_CONDITION : 0u);
}

/* CTC1 to FCSR. Inexact-result traps cannot be honoured (every rounding would need a test),
 * so code that enables them is refused where it does it. */
static inline void kg_ctc1(recomp_context* ctx, uint32_t value, uint32_t pc) {
    if (value & KG_FCSR_ENABLE_INEXACT) kg_fatal("inexact-result exceptions enabled (ctc1)", pc);
    kg_fcsr_set(ctx, value);
}

/* Arithmetic results as the console delivers them. The host computes in the guest's rounding
 * mode; a result that is NaN, infinite or denormal then takes the slow path, which gives:
 * - a NaN operand: the unimplemented-operation exception (the game ends, as on the console);
 * - an invalid operation (0/0, inf-inf, sqrt of a negative): with the invalid enable the game
 *   ends, else the console's default NaN (0x7FBFFFFF, 0x7FF7FFFFFFFFFFFF) instead of the host's;
 * - division of a non-zero value by zero with the divide enable, or an overflow with the
 *   overflow enable: the game ends;
 * - a denormal result: with FS it is flushed to zero, or to the smallest normal value when
 *   the rounding mode points away from zero (up for positive, down for negative results);
 *   with the underflow enable, or without FS, the console traps and the game ends.
 * The sticky flag and cause bits of FCSR are not kept: the code the console's compilers make
 * does not read them, and keeping them would cost every operation a status read. */
#define KG_FP_SPECIAL(T, SUFFIX, MIN, MAX, NAN_BITS, UINT)                                           \
    static inline KG_COLD T kg_fp_special_##SUFFIX(recomp_context* ctx, T r, T a, T b, int two, uint32_t pc) { \
        const uint32_t fcsr = ctx->fcsr;                                                            \
        if (isnan(r)) {                                                                             \
            if (isnan(a) || (two && isnan(b))) kg_fatal("floating-point operation on a NaN", pc); \
            if (fcsr & KG_FCSR_ENABLE_INVALID) kg_fatal("invalid floating-point operation", pc);    \
            UINT bits = NAN_BITS;                                                                   \
            memcpy(&r, &bits, sizeof r);                                                            \
            return r;                                                                               \
        }                                                                                           \
        if (isinf(r)) {                                                                             \
            if (!isinf(a) && !(two && isinf(b)) && (fcsr & KG_FCSR_ENABLE_OVERFLOW))                \
                kg_fatal("floating-point overflow", pc);                                            \
            return r;                                                                               \
        }                                                                                           \
        if (!(fcsr & KG_FCSR_FS) || (fcsr & KG_FCSR_ENABLE_UNDERFLOW))                             \
            kg_fatal("denormal floating-point result", pc);                                         \
        switch (fcsr & KG_FCSR_RM) {                                                                \
        case 2: return r > 0 ? MIN : (T)-0.0;                                                       \
        case 3: return r > 0 ? (T)0.0 : -MIN;                                                       \
        default: return r > 0 ? (T)0.0 : (T)-0.0;                                                   \
        }                                                                                           \
    }                                                                                               \
    static inline T kg_fp_check_##SUFFIX(recomp_context* ctx, T r, T a, T b, int two, uint32_t pc) { \
        const T m = r < 0 ? -r : r;                                                                 \
        if (__builtin_expect(!(m >= MIN && m <= MAX) && m != 0, 0)) return kg_fp_special_##SUFFIX(ctx, r, a, b, two, pc); \
        return r;                                                                                   \
    }                                                                                               \
    static inline T kg_add_##SUFFIX(recomp_context* ctx, T a, T b, uint32_t pc) { return kg_fp_check_##SUFFIX(ctx, a + b, a, b, 1, pc); } \
    static inline T kg_sub_##SUFFIX(recomp_context* ctx, T a, T b, uint32_t pc) { return kg_fp_check_##SUFFIX(ctx, a - b, a, b, 1, pc); } \
    static inline T kg_mul_##SUFFIX(recomp_context* ctx, T a, T b, uint32_t pc) { return kg_fp_check_##SUFFIX(ctx, a * b, a, b, 1, pc); } \
    static inline T kg_div_##SUFFIX(recomp_context* ctx, T a, T b, uint32_t pc) {                   \
        if (__builtin_expect(b == 0, 0) && a == a && a != 0 && (ctx->fcsr & KG_FCSR_ENABLE_DIVIDE))  \
            kg_fatal("floating-point division by zero", pc);                                        \
        return kg_fp_check_##SUFFIX(ctx, a / b, a, b, 1, pc);                                       \
    }

KG_FP_SPECIAL(float, s, FLT_MIN, FLT_MAX, 0x7FBFFFFFu, uint32_t)
KG_FP_SPECIAL(double, d, DBL_MIN, DBL_MAX, 0x7FF7FFFFFFFFFFFFull, uint64_t)

static inline float kg_sqrt_s(recomp_context* ctx, float a, uint32_t pc) { return kg_fp_check_s(ctx, sqrtf(a), a, a, 0, pc); }
static inline double kg_sqrt_d(recomp_context* ctx, double a, uint32_t pc) { return kg_fp_check_d(ctx, sqrt(a), a, a, 0, pc); }
/* cvt.s.d narrows: overflow and denormal results as for arithmetic. */
static inline float kg_cvt_s_d(recomp_context* ctx, double a, uint32_t pc) {
    const float operand = isinf(a) || isnan(a) ? (float)a : 0.0f; /* a finite operand that overflows */
    return kg_fp_check_s(ctx, (float)a, operand, 0.0f, 0, pc);
}

#endif
