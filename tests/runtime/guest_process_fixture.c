/* Guest code for the process tests in the recompiler's style (see the header). */
#include "guest_process_fixture.h"

#define W(address) (*(uint32_t*)(rdram + ((uint32_t)(address) & 0x1FFFFFFFu)))
#define S32(value) ((gpr)(int64_t)(int32_t)(uint32_t)(value))
#define U32(reg) ((uint32_t)(reg))
#define FIXTURE_FAIL() (W(FX_FAILED) = (uint32_t)__LINE__)

/* The game's context-save routine: ra, sp, fp, s0 to s7, gp into the buffer at a0. */
void fx_save_context(uint8_t* rdram, recomp_context* ctx) {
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

/* Root: enters FX_ARG_COUNT ring processes, then serves them FX_ARG_ROUNDS rounds each. */
void fx_ring_scheduler(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r16 = 0; /* process index */
    ctx->r17 = 0; /* round */
L_loop:
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001020;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001020u, (uintptr_t)&hi); R_80001020: ;
    if (ctx->r2 != 0) {
        goto L_resumed;
    }
    if (ctx->r17 == 0) {
        ctx->r4 = S32(FX_TOP(ctx->r16));
        ctx->r5 = S32(FX_RING_PROCESS);
        ctx->r6 = ctx->r16;
        main_stack_enter(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001020u: goto R_80001020; );
    } else {
        ctx->r4 = S32(FX_PROC_BUF(ctx->r16));
        ctx->r5 = S32(0x100u + U32(ctx->r17));
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001020u: goto R_80001020; );
    }
    FIXTURE_FAIL();
    KS_FORGET_FRAME();
    return;
L_resumed:
    W(FX_RESULT(ctx->r16)) = U32(ctx->r2);
    ctx->r16 = ctx->r16 + 1;
    if (U32(ctx->r16) == W(FX_ARG_COUNT)) {
        ctx->r16 = 0;
        ctx->r17 = ctx->r17 + 1;
    }
    if (U32(ctx->r17) <= W(FX_ARG_ROUNDS)) {
        goto L_loop;
    }
    KS_FORGET_FRAME();
    return;
}

/* Ring process a0: keeps a small frame on its guest stack; each time it is resumed it
 * counts a round and hands back to the root with ((a0 + 1) << 16) | rounds. */
void fx_ring_process(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r29 = S32(U32(ctx->r29) - FX_PROCESS_FRAME);
    ctx->r30 = ctx->r29;
    ctx->r16 = ctx->r4; /* own index */
    ctx->r17 = 0;       /* rounds served */
    W(U32(ctx->r29) + 0) = 0xC0DE0000u | U32(ctx->r16);
    W(U32(ctx->r29) + 4) = 0;
L_loop:
    ctx->r4 = S32(FX_PROC_BUF(ctx->r16));
    ctx->r31 = (int64_t)(int32_t)0x80002020;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80002020u, (uintptr_t)&hi); R_80002020: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(FX_ROOT_BUF);
        ctx->r5 = S32(((U32(ctx->r16) + 1u) << 16) | U32(ctx->r17));
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80002020u: goto R_80002020; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    if (U32(ctx->r2) != 0x100u + U32(ctx->r17) + 1u) {
        FIXTURE_FAIL();
    }
    ctx->r17 = ctx->r17 + 1;
    W(FX_COUNTER(ctx->r16)) = U32(ctx->r17);
    W(U32(ctx->r29) + 4) = U32(ctx->r17);
    goto L_loop;
}

/* Root: enters FX_ARG_COUNT parked processes, one after another. */
void fx_limit_scheduler(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r16 = 0;
L_loop:
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001120;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001120u, (uintptr_t)&hi); R_80001120: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(FX_TOP(ctx->r16));
        ctx->r5 = S32(FX_PARK_PROCESS);
        ctx->r6 = ctx->r16;
        main_stack_enter(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001120u: goto R_80001120; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    ctx->r16 = ctx->r16 + 1;
    if (U32(ctx->r16) < W(FX_ARG_COUNT)) {
        goto L_loop;
    }
    KS_FORGET_FRAME();
    return;
}

/* Root: enters the process given by FX_ARG_TOP, FX_ARG_ENTRY and FX_ARG_VALUE and stores
 * the value it is resumed with in FX_RESULT0. */
void fx_enter_once(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001220;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001220u, (uintptr_t)&hi); R_80001220: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(W(FX_ARG_TOP));
        ctx->r5 = S32(W(FX_ARG_ENTRY));
        ctx->r6 = S32(W(FX_ARG_VALUE));
        main_stack_enter(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001220u: goto R_80001220; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    W(FX_RESULT0) = U32(ctx->r2);
    KS_FORGET_FRAME();
    return;
}

/* Root: restores the save at FX_ARG_BUFFER with FX_ARG_VALUE and stores the value it is
 * resumed with in FX_RESULT0. */
void fx_restore_once(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001320;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001320u, (uintptr_t)&hi); R_80001320: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(W(FX_ARG_BUFFER));
        ctx->r5 = S32(W(FX_ARG_VALUE));
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001320u: goto R_80001320; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    W(FX_RESULT0) = U32(ctx->r2);
    KS_FORGET_FRAME();
    return;
}

/* Process a0: saves into FX_PROC_BUF(a0) and hands back to the root with value 0. When
 * resumed it stores the value in FX_RESULT1, counts FX_PARK_RESUMES and hands back to
 * the root with 5. */
void fx_park_process(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r29 = S32(U32(ctx->r29) - FX_PROCESS_FRAME);
    ctx->r16 = ctx->r4;
    W(U32(ctx->r29)) = 0x5EED0000u | U32(ctx->r16);
    ctx->r4 = S32(FX_PROC_BUF(ctx->r16));
    ctx->r31 = (int64_t)(int32_t)0x80002120;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80002120u, (uintptr_t)&hi); R_80002120: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(FX_ROOT_BUF);
        ctx->r5 = 0;
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80002120u: goto R_80002120; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    W(FX_RESULT1) = U32(ctx->r2);
    W(FX_PARK_RESUMES) = W(FX_PARK_RESUMES) + 1u;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r5 = 5;
    main_context_restore(rdram, ctx);
    KS_AFTER_CALL_RESUMABLE(case 0x80002120u: goto R_80002120; );
    FIXTURE_FAIL();
    KS_FORGET_FRAME();
    return;
}

/* Process a0: enters its own stack top again with FX_SECOND_ENTRY and a0 + 1. */
void fx_reenter_process(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    (void)hi;
    W(FX_MARK1) = U32(ctx->r4);
    ctx->r5 = S32(FX_SECOND_ENTRY);
    ctx->r6 = S32(U32(ctx->r4) + 1u);
    ctx->r4 = ctx->r29;
    main_stack_enter(rdram, ctx);
    KS_AFTER_CALL();
    W(FX_MARK_AFTER) = 1;
    KS_FORGET_FRAME();
    return;
}

/* Process entry: notes a0 and sp, then hands back to the root with 7. */
void fx_second_entry(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    (void)hi;
    W(FX_MARK2) = U32(ctx->r4);
    W(FX_MARK_SP) = U32(ctx->r29);
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r5 = 7;
    main_context_restore(rdram, ctx);
    KS_AFTER_CALL();
    FIXTURE_FAIL();
    KS_FORGET_FRAME();
    return;
}

/* Process entry that just returns. */
void fx_returning_entry(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    (void)rdram;
    (void)ctx;
    KS_FORGET_FRAME();
    return;
}

void fx_relay_process(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r29 = S32(U32(ctx->r29) - FX_PROCESS_FRAME);
    ctx->r16 = ctx->r4;
    W(U32(ctx->r29)) = 0x4E1A0000u | U32(ctx->r16);
    ctx->r4 = S32(FX_PROC_BUF(ctx->r16));
    ctx->r31 = (int64_t)(int32_t)0x80002620;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80002620u, (uintptr_t)&hi); R_80002620: ;
    if (ctx->r2 == 0) {
        ctx->r4 = S32(FX_PROC_BUF(U32(ctx->r16) - 1u));
        ctx->r5 = 0x77;
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80002620u: goto R_80002620; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    ctx->r5 = S32(U32(ctx->r2) + 0x90u);
    ctx->r4 = S32(FX_ROOT_BUF);
    main_context_restore(rdram, ctx);
    KS_AFTER_CALL_RESUMABLE(case 0x80002620u: goto R_80002620; );
    FIXTURE_FAIL();
    KS_FORGET_FRAME();
    return;
}

void fx_nesting_process(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r29 = S32(U32(ctx->r29) - FX_PROCESS_FRAME);
    ctx->r4 = S32(FX_OUTER_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80002420;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80002420u, (uintptr_t)&hi); R_80002420: ;
    if (ctx->r2 == 0) {
        fx_nested_saver(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80002420u: goto R_80002420; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r5 = 8;
    main_context_restore(rdram, ctx);
    KS_AFTER_CALL_RESUMABLE(case 0x80002420u: goto R_80002420; );
    FIXTURE_FAIL();
    KS_FORGET_FRAME();
    return;
}

void fx_nested_saver(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r29 = S32(U32(ctx->r29) - FX_PROCESS_FRAME);
    ctx->r4 = S32(FX_INNER_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80002520;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80002520u, (uintptr_t)&hi); R_80002520: ;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r5 = 6;
    main_context_restore(rdram, ctx);
    KS_AFTER_CALL_RESUMABLE(case 0x80002520u: goto R_80002520; );
    W(FX_RESULT1) = U32(ctx->r2);
    ctx->r29 = S32(U32(ctx->r29) + FX_PROCESS_FRAME);
    KS_FORGET_FRAME();
    return;
}

/* Root: saves, flips a bit of word FX_ARG_VALUE of its own save buffer, restores it. */
void fx_restore_own_with_changed_word(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001420;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001420u, (uintptr_t)&hi); R_80001420: ;
    if (ctx->r2 == 0) {
        W(FX_ROOT_BUF + 4u * W(FX_ARG_VALUE)) ^= 0x10u;
        ctx->r4 = S32(FX_ROOT_BUF);
        ctx->r5 = 1;
        main_context_restore(rdram, ctx);
        KS_AFTER_CALL_RESUMABLE(case 0x80001420u: goto R_80001420; );
        FIXTURE_FAIL();
        KS_FORGET_FRAME();
        return;
    }
    W(FX_RESULT0) = U32(ctx->r2);
    KS_FORGET_FRAME();
    return;
}

/* Root: a save routine that does not return 0. */
void fx_save_with_nonzero_result(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001520;
    fx_save_context(rdram, ctx);
    ctx->r2 = 1;
    kestrune_note_save(rdram, ctx, 0x80001520u, (uintptr_t)&hi);
    KS_FORGET_FRAME();
    return;
}

/* Root: the saved ra is not the call's return address. */
void fx_save_with_wrong_link(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001620;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001628u, (uintptr_t)&hi);
    KS_FORGET_FRAME();
    return;
}

/* Root: goes on after a restore instead of unwinding, and restores again. */
void fx_restore_twice(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001720;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001720u, (uintptr_t)&hi);
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r5 = 1;
    main_context_restore(rdram, ctx);
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r5 = 1;
    main_context_restore(rdram, ctx);
    KS_FORGET_FRAME();
    return;
}

/* Root: claims a resume whose pc is missing from its case list. */
void fx_claim_without_label(uint8_t* rdram, recomp_context* ctx) {
    uint64_t hi = 0;
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r31 = (int64_t)(int32_t)0x80001820;
    fx_save_context(rdram, ctx);
    kestrune_note_save(rdram, ctx, 0x80001820u, (uintptr_t)&hi);
    ctx->r4 = S32(FX_ROOT_BUF);
    ctx->r5 = 1;
    main_context_restore(rdram, ctx);
    KS_AFTER_CALL_RESUMABLE(case 0x80001828u: goto R_80001828; );
R_80001828: ;
    KS_FORGET_FRAME();
    return;
}

int fx_c_frames_unwound = 0;

static void count_unwound(int* armed) {
    if (*armed) {
        ++fx_c_frames_unwound;
    }
}

void fx_call_host(void (*function)(void*), void* argument) {
    __attribute__((cleanup(count_unwound))) int armed = 1;
    function(argument);
    armed = 0;
}
