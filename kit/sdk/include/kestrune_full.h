/* Header included by every recompiled source of the game module.
 *
 * It brings the guest register record and declares the program's entry points for the
 * game's cooperative processes, and it defines the KS_ macros that the generated hook
 * text places around calls and returns. The code that includes it is C11 (compiled with
 * the flags listed in cflags.txt beside this folder) or C++.
 *
 * Every recompiled function has the parameters `rdram` and `ctx` and a local variable
 * `hi`; the address of `hi` identifies the function's host frame (the "frame marker").
 *
 * Protocol with the program. A guest context restore (or a process re-enter or kill)
 * does not return through the guest code: the program raises a pending transfer, and
 * every recompiled frame returns at once after the call that saw it, until the frame
 * that made the matching save claims the resume and jumps to the label that follows
 * its save call (R_ plus the eight-digit return address). */
#ifndef KESTRUNE_FULL_H
#define KESTRUNE_FULL_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "kestrune/recomp.h"

#ifdef __cplusplus
#define KS_NORETURN [[noreturn]]
#else
#define KS_NORETURN _Noreturn
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Replacements of the game's stack-switching and context-restore routines.
 * main_stack_enter: r4 guest stack top, r5 entry address, r6 argument.
 * main_context_restore: r4 address of the save buffer, r5 value the save call returns. */
void main_stack_enter(uint8_t* rdram, recomp_context* ctx);
void main_context_restore(uint8_t* rdram, recomp_context* ctx);

/* Records the save that the game's context-save routine just made at r4; resume_pc is
 * the save call's guest return address, frame_marker the caller's frame marker. */
void kestrune_note_save(uint8_t* rdram, recomp_context* ctx, uint32_t resume_pc,
                        uint64_t frame_marker);

/* The resume pc when the frame with this marker owns the pending resume, else 0. */
uint32_t kestrune_claim_resume(uint64_t frame_marker);

/* Forgets every save of the running process made from the frame with this marker. */
void kestrune_forget_frame(uint64_t frame_marker);

/* Fatal: a claimed resume pc has no label in the claiming function. Never returns. */
KS_NORETURN void kestrune_resume_miss(void);

/* True while a transfer is pending: the calling frame must return at once. */
bool kestrune_unwinding(void);

#ifdef __cplusplus
}
#endif

/* KS_FRAME_MARKER(): the frame marker of the enclosing recompiled function. */
#define KS_FRAME_MARKER() ((uint64_t)(uintptr_t)&hi)

/* KS_FORGET_FRAME(); placed before each return of a recompiled function. The frame's
 * saves die with it, so a later frame at the same host address can never claim them. */
#define KS_FORGET_FRAME() kestrune_forget_frame(KS_FRAME_MARKER())

/* KS_AFTER_CALL(); placed after each call in a function that makes no saves: while a
 * transfer is pending, return at once (nothing of this frame can own the resume). */
#define KS_AFTER_CALL()                \
    do {                               \
        if (kestrune_unwinding()) {    \
            return;                    \
        }                              \
    } while (0)

/* KS_AFTER_CALL_RESUMABLE(case list); placed after each call (other than a save call)
 * in a function that makes saves. The argument is the function's case list, one
 * "case 0xXXXXXXXXu: goto R_XXXXXXXX; " per save call. While a transfer is pending:
 * when this frame owns the pending resume, jump to the label of the claimed resume pc
 * (a pc without a case here is fatal); otherwise forget this frame's saves and return. */
#define KS_AFTER_CALL_RESUMABLE(...)                                  \
    do {                                                              \
        if (kestrune_unwinding()) {                                   \
            switch (kestrune_claim_resume(KS_FRAME_MARKER())) {       \
            case 0u:                                                  \
                break;                                                \
                __VA_ARGS__                                           \
            default:                                                  \
                kestrune_resume_miss();                               \
                break;                                                \
            }                                                         \
            kestrune_forget_frame(KS_FRAME_MARKER());                 \
            return;                                                   \
        }                                                             \
    } while (0)

#endif
