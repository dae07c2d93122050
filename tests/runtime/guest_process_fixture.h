/* Guest code for the process tests, written the way the recompiler writes it: guest
 * registers in the register record, guest data in RDRAM, the hook text around calls and
 * returns. Shared by the C fixture and the C++ tests. */
#ifndef KESTRUNE_TEST_GUEST_PROCESS_FIXTURE_H
#define KESTRUNE_TEST_GUEST_PROCESS_FIXTURE_H

#include <stdint.h>

#include "kestrune_full.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Guest memory of the fixture: 16 MiB. */
#define FX_RDRAM_BYTES 0x1000000u

/* Control block and results. */
#define FX_ARG_TOP 0x80010000u    /* enter_once: stack top */
#define FX_ARG_ENTRY 0x80010004u  /* enter_once: entry */
#define FX_ARG_VALUE 0x80010008u  /* enter_once: argument; restore_once: value */
#define FX_ARG_BUFFER 0x8001000Cu /* restore_once: save buffer */
#define FX_ARG_COUNT 0x80010010u  /* ring: processes; limit: processes to enter */
#define FX_ARG_ROUNDS 0x80010014u /* ring: rounds after the first entry */
#define FX_FAILED 0x80010018u     /* non-zero: a fixture path that must not run did */
#define FX_RESULT0 0x80010020u    /* value the root saw at its resume */
#define FX_RESULT1 0x80010024u    /* value a parked process saw at its resume */
#define FX_PARK_RESUMES 0x80010028u
#define FX_MARK1 0x80010030u
#define FX_MARK2 0x80010034u
#define FX_MARK_SP 0x80010038u
#define FX_MARK_AFTER 0x8001003Cu
#define FX_ROOT_BUF 0x80010100u
#define FX_UNUSED_BUF 0x80030000u
#define FX_RESULT(i) (0x80013000u + 4u * (uint32_t)(i))
#define FX_COUNTER(i) (0x80012000u + 4u * (uint32_t)(i))
#define FX_PROC_BUF(i) (0x80020000u + 0x40u * (uint32_t)(i))
#define FX_TOP(i) (0x80200000u + 0x1000u * ((uint32_t)(i) + 1u))
#define FX_ROOT_SP 0x80100000u
#define FX_PROCESS_FRAME 32u

/* Guest addresses of the fixture's functions. */
#define FX_SAVE_CONTEXT 0x80068C40u
#define FX_RING_SCHEDULER 0x80001000u
#define FX_LIMIT_SCHEDULER 0x80001100u
#define FX_ENTER_ONCE 0x80001200u
#define FX_RESTORE_ONCE 0x80001300u
#define FX_RING_PROCESS 0x80002000u
#define FX_PARK_PROCESS 0x80002100u
#define FX_REENTER_PROCESS 0x80002200u
#define FX_SECOND_ENTRY 0x80002300u
#define FX_RETURNING_ENTRY 0x80003000u
#define FX_RELAY_PROCESS 0x80002600u
#define FX_NESTING_PROCESS 0x80002400u
#define FX_NESTED_SAVER 0x80002500u
#define FX_OUTER_BUF 0x80011000u
#define FX_INNER_BUF 0x80011040u

/* Resume pcs of the save calls. */
#define FX_RING_ROOT_RESUME 0x80001020u
#define FX_LIMIT_RESUME 0x80001120u
#define FX_ENTER_ONCE_RESUME 0x80001220u
#define FX_RESTORE_ONCE_RESUME 0x80001320u
#define FX_RING_PROCESS_RESUME 0x80002020u
#define FX_PARK_RESUME 0x80002120u

void fx_save_context(uint8_t* rdram, recomp_context* ctx);
void fx_ring_scheduler(uint8_t* rdram, recomp_context* ctx);
void fx_limit_scheduler(uint8_t* rdram, recomp_context* ctx);
void fx_enter_once(uint8_t* rdram, recomp_context* ctx);
void fx_restore_once(uint8_t* rdram, recomp_context* ctx);
void fx_ring_process(uint8_t* rdram, recomp_context* ctx);
void fx_park_process(uint8_t* rdram, recomp_context* ctx);
void fx_reenter_process(uint8_t* rdram, recomp_context* ctx);
void fx_second_entry(uint8_t* rdram, recomp_context* ctx);
void fx_returning_entry(uint8_t* rdram, recomp_context* ctx);
/* Process a0: saves into FX_PROC_BUF(a0) and hands over to the process that saved into
 * FX_PROC_BUF(a0 - 1) with 0x77. Resumed with v, it hands back to the root with v + 0x90. */
void fx_relay_process(uint8_t* rdram, recomp_context* ctx);
/* Process: saves into FX_OUTER_BUF, then calls fx_nested_saver, which saves into
 * FX_INNER_BUF and hands back to the root. Resumed at its own save, it hands back to the
 * root with 8. */
void fx_nesting_process(uint8_t* rdram, recomp_context* ctx);
void fx_nested_saver(uint8_t* rdram, recomp_context* ctx);

/* Broken guest code for the fatal checks. */
void fx_restore_own_with_changed_word(uint8_t* rdram, recomp_context* ctx); /* FX_ARG_VALUE: word index */
void fx_save_with_nonzero_result(uint8_t* rdram, recomp_context* ctx);
void fx_save_with_wrong_link(uint8_t* rdram, recomp_context* ctx);
void fx_restore_twice(uint8_t* rdram, recomp_context* ctx);
void fx_claim_without_label(uint8_t* rdram, recomp_context* ctx);

/* A C frame between two host functions: calls function(argument). The frame has a
 * cleanup that counts in fx_c_frames_unwound when an exception unwinds it, which
 * happens only when the C code is compiled with exception support. */
void fx_call_host(void (*function)(void*), void* argument);
extern int fx_c_frames_unwound;

#ifdef __cplusplus
}
#endif

#endif
