/* Guest code of the process benchmarks, in the recompiler's style. */
#ifndef KESTRUNE_BENCH_GUEST_H
#define KESTRUNE_BENCH_GUEST_H

#include <stdint.h>

#include "kestrune_full.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BG_RDRAM_BYTES 0x1000000u
#define BG_ROUNDS 0x80010000u   /* ping-pong: rounds; spawner: processes */
#define BG_ROOT_BUF 0x80010100u
#define BG_PEER_BUF(i) (0x80020000u + 0x40u * (uint32_t)(i))
#define BG_TOP(i) (0x80200000u + 0x1000u * ((uint32_t)(i) + 1u))
#define BG_ROOT_SP 0x80100000u

#define BG_SAVE_CONTEXT 0x80068C40u
#define BG_PING 0x80001000u
#define BG_SPAWNER 0x80001100u
#define BG_PONG 0x80002000u
#define BG_PARK 0x80002100u

void bg_save_context(uint8_t* rdram, recomp_context* ctx);
void bg_ping(uint8_t* rdram, recomp_context* ctx);    /* root: BG_ROUNDS round trips with pong */
void bg_spawner(uint8_t* rdram, recomp_context* ctx); /* root: enters BG_ROUNDS parked processes */
void bg_pong(uint8_t* rdram, recomp_context* ctx);
void bg_park(uint8_t* rdram, recomp_context* ctx);

#ifdef __cplusplus
}
#endif

#endif
