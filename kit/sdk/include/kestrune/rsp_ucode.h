/* What recompiled RSP microcode compiles against: DMEM access, the DMA and status
 * registers of coprocessor 0, and the vector unit's register views.
 *
 * DMEM keeps the RDRAM convention: 32-bit words in host byte order, the byte at X at X ^ 3.
 * Addresses wrap at 4 KiB. DMA completes at once, so the busy and full flags read 0. */
#ifndef KESTRUNE_RSP_UCODE_H
#define KESTRUNE_RSP_UCODE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "kestrune/rsp.h"

static inline uint8_t* ku_mem(RspState* rsp, uint32_t addr) { return (addr & 0x1000) ? rsp->imem : rsp->dmem; }

static inline uint8_t ku_lbu(RspState* rsp, uint32_t a) { return rsp->dmem[(a & 0xFFF) ^ 3]; }
static inline void ku_sb(RspState* rsp, uint32_t a, uint32_t v) { rsp->dmem[(a & 0xFFF) ^ 3] = (uint8_t)v; }
/* Aligned halfwords and words are host values at address ^ 2 and at the address; others go
 * byte by byte. */
static inline uint32_t ku_lhu(RspState* rsp, uint32_t a) {
    if ((a & 1) == 0) {
        uint16_t h;
        memcpy(&h, rsp->dmem + ((a & 0xFFF) ^ 2), 2);
        return h;
    }
    return (uint32_t)ku_lbu(rsp, a) << 8 | ku_lbu(rsp, a + 1);
}
static inline uint32_t ku_lw(RspState* rsp, uint32_t a) {
    if ((a & 3) == 0) {
        uint32_t w;
        memcpy(&w, rsp->dmem + (a & 0xFFC), 4);
        return w;
    }
    return (uint32_t)ku_lbu(rsp, a) << 24 | (uint32_t)ku_lbu(rsp, a + 1) << 16 | (uint32_t)ku_lbu(rsp, a + 2) << 8 |
           ku_lbu(rsp, a + 3);
}
static inline void ku_sh(RspState* rsp, uint32_t a, uint32_t v) {
    if ((a & 1) == 0) {
        const uint16_t h = (uint16_t)v;
        memcpy(rsp->dmem + ((a & 0xFFF) ^ 2), &h, 2);
        return;
    }
    ku_sb(rsp, a, v >> 8);
    ku_sb(rsp, a + 1, v);
}
static inline void ku_sw(RspState* rsp, uint32_t a, uint32_t v) {
    if ((a & 3) == 0) {
        memcpy(rsp->dmem + (a & 0xFFC), &v, 4);
        return;
    }
    ku_sb(rsp, a, v >> 24);
    ku_sb(rsp, a + 1, v >> 16);
    ku_sb(rsp, a + 2, v >> 8);
    ku_sb(rsp, a + 3, v);
}

static inline void ku_fatal(const char* what, uint32_t pc) {
    fprintf(stderr, "FAIL: RSP %s at IMEM 0x%03X\n", what, pc);
    fflush(stderr);
    abort();
}

/* DMA of rows between SP memory and RDRAM. The length register holds the row length - 1
 * (rounded up to 8 bytes) in bits 0-11, the row count - 1 in bits 12-19 and the RDRAM skip
 * between rows in bits 20-31. */
static inline void ku_dma(RspState* rsp, uint32_t len_reg, int to_rdram) {
    uint32_t length = ((len_reg & 0xFFF) | 7) + 1;
    uint32_t count = ((len_reg >> 12) & 0xFF) + 1;
    uint32_t skip = len_reg >> 20;
    uint32_t mem = rsp->dma_mem_addr & 0x1FF8;
    uint32_t dram = rsp->dma_dram_addr & 0xFFFFF8;
    for (uint32_t row = 0; row < count; row++) {
        uint8_t* block = ku_mem(rsp, mem);
        for (uint32_t i = 0; i < length; i += 4) {
            uint32_t m = (mem + i) & 0xFFC;
            if (to_rdram) memcpy(rsp->rdram + dram + i, block + m, 4);
            else memcpy(block + m, rsp->rdram + dram + i, 4);
        }
        mem = (mem & 0x1000) | ((mem + length) & 0xFFF);
        dram = (dram + length + skip) & 0xFFFFF8;
    }
    rsp->dma_mem_addr = mem;
    rsp->dma_dram_addr = dram;
}

/* SP_STATUS reads: bit 0 halt, 1 broke, 5 single step, 6 interrupt on break, 7-14 signals
 * 0-7. Writes come in clear/set pairs: 0/1 halt, 2 clear broke, 3/4 interrupt (no line to
 * raise here), 5/6 single step, 7/8 interrupt on break, 9/10 ... 23/24 the signals. */
static inline void ku_status_write(RspState* rsp, uint32_t v) {
    uint32_t s = rsp->status;
    if (v & (1u << 0)) s &= ~1u;
    if (v & (1u << 1)) s |= 1u;
    if (v & (1u << 2)) s &= ~2u;
    if (v & (1u << 5)) s &= ~(1u << 5);
    if (v & (1u << 6)) s |= 1u << 5;
    if (v & (1u << 7)) s &= ~(1u << 6);
    if (v & (1u << 8)) s |= 1u << 6;
    for (int sig = 0; sig < 8; sig++) {
        if (v & (1u << (9 + 2 * sig))) s &= ~(1u << (7 + sig));
        if (v & (1u << (10 + 2 * sig))) s |= 1u << (7 + sig);
    }
    rsp->status = s;
}

static inline uint32_t ku_cop0_read(RspState* rsp, unsigned reg) {
    switch (reg) {
    case 0: return rsp->dma_mem_addr;
    case 1: return rsp->dma_dram_addr;
    case 2: case 3: return 0xFF8;
    case 4: return rsp->status;
    case 5: case 6: return 0;
    default: {
        uint32_t old = rsp->semaphore;
        rsp->semaphore = 1;
        return old;
    }
    }
}

static inline void ku_cop0_write(RspState* rsp, unsigned reg, uint32_t v) {
    switch (reg) {
    case 0: rsp->dma_mem_addr = v & 0x1FF8; break;
    case 1: rsp->dma_dram_addr = v & 0xFFFFF8; break;
    case 2: ku_dma(rsp, v, 0); break;
    case 3: ku_dma(rsp, v, 1); break;
    case 4: ku_status_write(rsp, v); break;
    case 7: rsp->semaphore = 0; break;
    default: break;
    }
}

#include "kestrune/rsp_vector.h"

#endif
