/* The RSP as recompiled microcode sees it: its two 4 KiB memories, the scalar and vector
 * registers, and the DMA and status registers reached through coprocessor 0. */
#ifndef KESTRUNE_RSP_H
#define KESTRUNE_RSP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RspState {
    uint8_t dmem[0x1000];  /* 32-bit words in host byte order, like RDRAM: byte X at X ^ 3 */
    uint8_t imem[0x1000];
    uint32_t r[32];
    union {
        int16_t e[8];
        uint16_t u[8];
    } v[32];               /* element 0 is the most significant (guest order) */
    uint16_t acc_high[8];  /* accumulator bits 47-32 of each element, */
    uint16_t acc_mid[8];   /* bits 31-16 */
    uint16_t acc_low[8];   /* and bits 15-0 */
    uint16_t vco, vcc;
    uint8_t vce;
    uint8_t div_dp;        /* the last divide was VRCPH or VRSQH: the next low half is 32-bit */
    int32_t div_in;        /* the high input half of a 32-bit reciprocal (VRCPH, VRSQH) */
    int32_t div_out;       /* the last reciprocal's 32-bit result, its high half for VRCPH */
    uint32_t dma_mem_addr;  /* SP_MEM_ADDR: DMEM/IMEM address of the next DMA */
    uint32_t dma_dram_addr; /* SP_DRAM_ADDR */
    uint32_t status;
    uint32_t semaphore;
    uint8_t* rdram;
} RspState;

/* Result of a microcode run. */
enum { RSP_EXIT_BROKE = 0, RSP_EXIT_FAILED = 1 };

/* A recompiled microcode: runs from its entry until BREAK. */
typedef int (*RspUcodeFunction)(RspState* rsp);

/* The audio microcode that UcodeRecomp writes. */
int kestrune_audio_ucode(RspState* rsp);

#ifdef __cplusplus
}
#endif

#endif
