/* Guest code of the process benchmarks (see the header). */
#include "bench_guest.h"

/* Keeps the low 29 bits of a guest address as the offset into rdram: 0x80010000 becomes 0x10000.
   There is no bounds check. */
#define W(address) (*(uint32_t*)(rdram + ((uint32_t)(address) & 0x1FFFFFFFu)))
/* Registers hold 32-bit values sign-extended, so 0x80010100 is kept as 0xFFFFFFFF80010100. */
#define S32(value) ((gpr)(int64_t)(int32_t)(uint32_t)(value))
#define U32(reg) ((uint32_t)(reg))

/* Stores twelve registers, 48 bytes, in the buffer at r4, which fits the 0x40 stride of
   BG_PEER_BUF. The zero in r2 tells the caller that this is the direct return and not a
   resumption. */
void bg_save_context(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    const uint32_t buffer = U32(ctx->r4);
    const gpr words[12] = {ctx->r31, ctx->r29, ctx->r30, ctx->r16, ctx->r17, ctx->r18,
                           ctx->r19, ctx->r20, ctx->r21, ctx->r22, ctx->r23, ctx->r28};
    for (int i = 0; i < 12; ++i) {
        W(buffer + 4u * (uint32_t)i) = U32(words[i]);
    }
    ctx->r2 = 0;
    KS_FORGET_FRAME();
    return;
}

/* Each round saves this side and restores pong, which saves itself and restores this side: two
   transfers. The first save only serves to start pong, whose first restore lands on R_80001020 and
   falls into the loop. */
void bg_ping(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r16 = 0;
    ctx->r4 = S32(BG_ROOT_BUF);
    /* The same address must stand in r31, in the note of the save and in the case that jumps to
       the label. */
    ctx->r31 = (int64_t)(int32_t)0x80001020;
    bg_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001020u, (uintptr_t)&hi); R_80001020: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(BG_TOP(0));
        ctx->r5 = S32(BG_PONG);
        ctx->r6 = 0;
        main_stack_enter(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001020u: goto R_80001020; case 0x80001040u: goto R_80001040; );
    }
L_loop:
    ctx->r16 = ctx->r16 + 1;
    /* The count is tested before the transfer, so 1000 in BG_ROUNDS gives exactly 1000 round trips
       and the exit comes at 1001. */
    if (U32(ctx->r16) > W(BG_ROUNDS)) {
        KS_FORGET_FRAME();
        return;
    }
    ctx->r4 = S32(BG_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001040;
    bg_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001040u, (uintptr_t)&hi); R_80001040: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(BG_PEER_BUF(0));
        ctx->r5 = 1;
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001020u: goto R_80001020; case 0x80001040u: goto R_80001040; );
    }
    goto L_loop;
}

/* Has no exit: once ping stops restoring it, it stays suspended at its last save. */
void bg_pong(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r29 = S32(U32(ctx->r29) - 32u);
L_loop:
    ctx->r4 = S32(BG_PEER_BUF(0));
    ctx->r31 = (int64_t)(int32_t)0x80002020;
    bg_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80002020u, (uintptr_t)&hi); R_80002020: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(BG_ROOT_BUF);
        ctx->r5 = 1;
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80002020u: goto R_80002020; );
    }
    goto L_loop;
}

/* Enters one parked process per pass, each with its own stack and buffer. The test is at the end,
   so a BG_ROUNDS of 0 still enters one. */
void bg_spawner(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r16 = 0;
L_loop:
    ctx->r4 = S32(BG_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001120;
    bg_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001120u, (uintptr_t)&hi); R_80001120: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(BG_TOP(ctx->r16));
        ctx->r5 = S32(BG_PARK);
        ctx->r6 = ctx->r16;
        main_stack_enter(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001120u: goto R_80001120; );
    }
    ctx->r16 = ctx->r16 + 1;
    if (U32(ctx->r16) < W(BG_ROUNDS)) {
        goto L_loop;
    }
    KS_FORGET_FRAME();
    return;
}

void bg_park(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r29 = S32(U32(ctx->r29) - 32u);
    W(U32(ctx->r29)) = U32(ctx->r4);
    ctx->r4 = S32(BG_PEER_BUF(ctx->r4));
    ctx->r31 = (int64_t)(int32_t)0x80002120;
    bg_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80002120u, (uintptr_t)&hi); R_80002120: ;
    /* No test of r2 here: whether the save returned directly or was resumed, control goes back to
       the root. */
    ctx->r4 = S32(BG_ROOT_BUF);
    ctx->r5 = 1;
    main_context_restore(rdram, ctx);
    KS_AFTER_CALL_RESUMABLE(case 0x80002120u: goto R_80002120; );
    KS_FORGET_FRAME();
    return;
}
