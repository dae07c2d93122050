/* The RSP vector unit as recompiled microcode runs it: the 32 registers of eight 16-bit
 * elements (element 0 the most significant, as in DMEM), the 48-bit accumulator of each
 * element, the flag registers VCO, VCC and VCE, the divide unit with its two ROM tables,
 * and every vector load and store form. Included by rsp_ucode.h; C++.
 *
 * Operations read all their sources before they write, so vd may be vs or vt. The element
 * field e of a computational instruction selects the vt element each lane reads: e 0-1 the
 * lane itself, 2-3 the even or odd element of each pair, 4-7 one element of each four,
 * 8-15 one element for all lanes. */
#ifndef KESTRUNE_RSP_VECTOR_H
#define KESTRUNE_RSP_VECTOR_H

#include <stdint.h>

#include "kestrune/rsp.h"

namespace ku {

/* The element operations are inlined into the translated code, where the registers and the
 * element field are constants: the lanes then compile to a few vector instructions. */
#define KU_LANES inline __attribute__((always_inline))

/* ---- element access ---------------------------------------------------------------- */

inline unsigned sel(unsigned e, unsigned i) {
    if (e < 2) return i;
    if (e < 4) return (i & ~1u) | (e & 1);
    if (e < 8) return (i & ~3u) | (e & 3);
    return e & 7;
}

/* Byte k (0 = the most significant byte of element 0) of a register. */
inline uint8_t vbyte(const RspState* rsp, unsigned v, unsigned k) {
    const uint16_t e = rsp->v[v].u[(k >> 1) & 7];
    return (k & 1) ? (uint8_t)e : (uint8_t)(e >> 8);
}
inline void set_vbyte(RspState* rsp, unsigned v, unsigned k, uint8_t b) {
    uint16_t* e = &rsp->v[v].u[(k >> 1) & 7];
    *e = (k & 1) ? (uint16_t)((*e & 0xFF00) | b) : (uint16_t)((*e & 0x00FF) | (b << 8));
}

inline uint8_t dmem_byte(const RspState* rsp, uint32_t a) { return rsp->dmem[(a & 0xFFF) ^ 3]; }
inline void set_dmem_byte(RspState* rsp, uint32_t a, uint8_t b) { rsp->dmem[(a & 0xFFF) ^ 3] = b; }

/* ---- the accumulator -------------------------------------------------------------------- */

/* The accumulator is held as bits 47-16 (a signed 32-bit value, whose wrap is the 48-bit
 * wrap) and bits 15-0 of each element: every operation on it stays in 32-bit lanes, which
 * the compiler keeps in vector registers. */
inline int64_t acc_value(const RspState* rsp, unsigned i) {
    return (int64_t)rsp->acc_high[i] * 65536 + rsp->acc_low[i];
}
inline void set_acc(RspState* rsp, unsigned i, int64_t value) {
    rsp->acc_high[i] = (int32_t)(uint32_t)((uint64_t)value >> 16);
    rsp->acc_low[i] = (uint32_t)value & 0xFFFF;
}
inline int64_t sext48(int64_t x) { return (int64_t)((uint64_t)x << 16) >> 16; }

/* Bits 47-16 clamped to 16 signed bits. */
inline uint16_t clamp_high(int32_t high) { return (uint16_t)(high > 32767 ? 32767 : high < -32768 ? -32768 : high); }
/* Bits 47-16, negative values 0 and values above 0x7FFF all ones (VMULU, VMACU). */
inline uint16_t clamp_high_unsigned(int32_t high) {
    return (uint16_t)(high < 0 ? 0 : high > 32767 ? 0xFFFF : high);
}
/* Bits 15-0 when the accumulator fits in 32 signed bits, else 0 below and all ones above. */
inline uint16_t clamp_low(int32_t high, uint32_t low) {
    const int32_t top = high >> 15;
    if (top == 0 || top == -1) return (uint16_t)low;
    return high < 0 ? 0 : 0xFFFF;
}

/* ---- multiply and multiply-accumulate ------------------------------------------------- */

enum Multiply {
    VMULF, VMULU, VRNDP, VMULQ, VMUDL, VMUDM, VMUDN, VMUDH,
    VMACF, VMACU, VRNDN, VMACQ, VMADL, VMADM, VMADN, VMADH
};

/* The MPEG-style operations, rare in practice, on the accumulator as one 48-bit value. */
template <int OP>
inline uint16_t vmultiply_mpeg(RspState* rsp, unsigned i, int64_t t, unsigned vs, int64_t s) {
    int64_t acc = acc_value(rsp, i);
    uint16_t out = 0;
    switch (OP) {
    case VMULQ: {
        /* A product rounded toward zero at bit 5, then shifted down one. */
        int64_t p = s * t;
        if (p < 0) p += 31;
        acc = sext48(p * 65536);
        out = (uint16_t)(clamp_high((int32_t)(acc >> 17)) & ~15u);
        break;
    }
    case VMACQ: {
        /* Moves the accumulator's bits 47-16 by 32 toward zero unless bit 21 is set. */
        int64_t high = acc >> 16;
        if (!(high & 32)) {
            if (high < 0) high += 32;
            else if (high >= 32) high -= 32;
        }
        acc = sext48(high * 65536 + (acc & 0xFFFF));
        out = (uint16_t)(clamp_high((int32_t)(acc >> 17)) & ~15u);
        break;
    }
    default: {
        /* VRNDP / VRNDN: vs is no register here: its lowest bit shifts the rounding value up
         * 16 bits. */
        const int64_t value = (vs & 1) ? t * 65536 : t;
        if (OP == VRNDP ? acc >= 0 : acc < 0) acc = sext48(acc + value);
        out = clamp_high((int32_t)(acc >> 16));
        break;
    }
    }
    set_acc(rsp, i, acc);
    return out;
}

template <int OP>
KU_LANES void vmultiply(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    // Sources and accumulator copied into locals first: nothing the loop writes can alias
    // them, so the compiler can keep the eight lanes in vector registers.
    int32_t s[8], t[8], high[8];
    uint32_t us[8], ut[8], low[8];
    uint16_t out[8];
    for (unsigned i = 0; i < 8; i++) {
        us[i] = rsp->v[vs].u[i];
        ut[i] = rsp->v[vt].u[sel(e, i)];
        s[i] = (int16_t)us[i];
        t[i] = (int16_t)ut[i];
        high[i] = rsp->acc_high[i];
        low[i] = rsp->acc_low[i];
    }
    if (OP == VRNDP || OP == VRNDN || OP == VMULQ || OP == VMACQ) {
        for (unsigned i = 0; i < 8; i++) out[i] = vmultiply_mpeg<OP>(rsp, i, t[i], vs, s[i]);
        for (unsigned i = 0; i < 8; i++) rsp->v[vd].u[i] = out[i];
        return;
    }
    const bool accumulate = OP >= VMACF;
    for (unsigned i = 0; i < 8; i++) {
        // The product to add, as its bits 47-16 and 15-0.
        uint32_t add_high = 0, add_low = 0;
        switch (OP) {
        case VMULF: case VMULU: case VMACF: case VMACU: {  // fractions: the product times 2
            const int32_t p = s[i] * t[i];
            add_high = (uint32_t)(p >> 15);
            add_low = ((uint32_t)p << 1) & 0xFFFF;
            break;
        }
        case VMUDL: case VMADL: add_low = (us[i] * ut[i]) >> 16; break;
        case VMUDM: case VMADM: case VMUDN: case VMADN: {
            const int32_t p = (OP == VMUDM || OP == VMADM) ? s[i] * (int32_t)ut[i] : (int32_t)us[i] * t[i];
            add_high = (uint32_t)(p >> 16);
            add_low = (uint32_t)p & 0xFFFF;
            break;
        }
        default: add_high = (uint32_t)(s[i] * t[i]); break;  // VMUDH, VMADH: the product times 2^16
        }
        if (OP == VMULF || OP == VMULU) add_low += 0x8000;  // rounding
        uint32_t l = add_low, h = add_high;
        if (accumulate) {
            l += low[i];
            h += (uint32_t)high[i];
        }
        high[i] = (int32_t)(h + (l >> 16));
        low[i] = l & 0xFFFF;
        switch (OP) {
        case VMULU: case VMACU: out[i] = clamp_high_unsigned(high[i]); break;
        case VMUDL: case VMADL: case VMUDN: case VMADN: out[i] = clamp_low(high[i], low[i]); break;
        default: out[i] = clamp_high(high[i]); break;
        }
    }
    for (unsigned i = 0; i < 8; i++) {
        rsp->acc_high[i] = high[i];
        rsp->acc_low[i] = low[i];
        rsp->v[vd].u[i] = out[i];
    }
}

/* Sets bits 15-0 of each accumulator element, keeping 47-16. */
inline void set_acc_low(RspState* rsp, unsigned i, uint16_t low) { rsp->acc_low[i] = low; }

/* ---- add and subtract ------------------------------------------------------------------ */

inline int16_t clamp16(int32_t x) { return (int16_t)(x > 32767 ? 32767 : x < -32768 ? -32768 : x); }

/* VADD / VSUB: signed, clamped, with VCO's carry of each lane; VCO is cleared. The
 * accumulator's low slice takes the unclamped result. */
KU_LANES void vaddsub(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e, bool sub) {
    int16_t out[8];
    for (unsigned i = 0; i < 8; i++) {
        const int32_t a = rsp->v[vs].e[i], b = rsp->v[vt].e[sel(e, i)], c = (rsp->vco >> i) & 1;
        const int32_t r = sub ? a - b - c : a + b + c;
        set_acc_low(rsp, i, (uint16_t)r);
        out[i] = clamp16(r);
    }
    for (unsigned i = 0; i < 8; i++) rsp->v[vd].e[i] = out[i];
    rsp->vco = 0;
}

/* VADDC / VSUBC: unsigned, unclamped; VCO takes the carry (or borrow) in bits 0-7 and, for
 * VSUBC, a non-zero difference in bits 8-15. */
KU_LANES void vaddsubc(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e, bool sub) {
    uint16_t out[8], vco = 0;
    for (unsigned i = 0; i < 8; i++) {
        const int32_t a = rsp->v[vs].u[i], b = rsp->v[vt].u[sel(e, i)];
        const int32_t r = sub ? a - b : a + b;
        out[i] = (uint16_t)r;
        set_acc_low(rsp, i, out[i]);
        if (sub) vco |= (uint16_t)(((r < 0) << i) | ((r != 0) << (i + 8)));
        else vco |= (uint16_t)((r >> 16) << i);
    }
    for (unsigned i = 0; i < 8; i++) rsp->v[vd].u[i] = out[i];
    rsp->vco = vco;
}

/* VABS: vt with the sign of vs (0 where vs is 0); -(-32768) clamps to 32767 in vd while the
 * accumulator keeps 0x8000. */
KU_LANES void vabs(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    int16_t out[8];
    for (unsigned i = 0; i < 8; i++) {
        const int32_t a = rsp->v[vs].e[i], b = rsp->v[vt].e[sel(e, i)];
        const int32_t r = a < 0 ? -b : a == 0 ? 0 : b;
        set_acc_low(rsp, i, (uint16_t)r);
        out[i] = clamp16(r);
    }
    for (unsigned i = 0; i < 8; i++) rsp->v[vd].e[i] = out[i];
}

/* VSAR: the high, middle or low accumulator slice (e 8, 9, 10). */
inline void vsar(RspState* rsp, unsigned vd, unsigned e) {
    for (unsigned i = 0; i < 8; i++)
        rsp->v[vd].u[i] = e == 8 ? (uint16_t)((uint32_t)rsp->acc_high[i] >> 16)
                          : e == 9 ? (uint16_t)rsp->acc_high[i] : (uint16_t)rsp->acc_low[i];
}

/* ---- compare, select and clip ----------------------------------------------------------- */

enum Select { VLT, VEQ, VNE, VGE, VCL, VCH, VCR, VMRG };

template <int OP>
KU_LANES void vselect(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    // Each lane's flags as 0 or 1 first, without branches, so that the lanes compute side by
    // side; the flag registers are put together afterwards.
    int32_t s[8], t[8];
    uint16_t out[8], carry[8], ne[8], le[8], ge[8], sign[8], unequal[8], ce[8], old_ce[8];
    for (unsigned i = 0; i < 8; i++) {
        s[i] = rsp->v[vs].e[i];
        t[i] = rsp->v[vt].e[sel(e, i)];
        carry[i] = (rsp->vco >> i) & 1;
        ne[i] = (rsp->vco >> (i + 8)) & 1;
        le[i] = (rsp->vcc >> i) & 1;
        ge[i] = (rsp->vcc >> (i + 8)) & 1;
        old_ce[i] = (rsp->vce >> i) & 1;
        sign[i] = unequal[i] = ce[i] = 0;
    }
    for (unsigned i = 0; i < 8; i++) {
        const int32_t a = s[i], b = t[i], ua = a & 0xFFFF, ub = b & 0xFFFF;
        switch (OP) {
        case VLT: le[i] = (a < b) | ((a == b) & carry[i] & ne[i]); ge[i] = 0; break;
        case VEQ: le[i] = (a == b) & !ne[i]; ge[i] = 0; break;
        case VNE: le[i] = (a != b) | ne[i]; ge[i] = 0; break;
        case VGE: le[i] = (a > b) | ((a == b) & !(carry[i] & ne[i])); ge[i] = 0; break;
        case VMRG: break;
        case VCH:
        case VCR: {
            const uint16_t opposite = (a ^ b) < 0;
            const int32_t total = a + b;
            ge[i] = opposite ? b < 0 : a - b >= 0;
            le[i] = opposite ? (OP == VCH ? total <= 0 : total < 0) : b < 0;
            if (OP == VCH) {
                sign[i] = opposite;
                ce[i] = opposite & (total == -1);
                unequal[i] = !(opposite ? (total == 0) | (total == -1) : a == b);
            }
            break;
        }
        case VCL: {
            /* Continues a VCH: the low halves of 32-bit values, with its flags. */
            const uint32_t total = (uint32_t)(ua + ub);
            const uint16_t zero = (total & 0xFFFF) == 0, overflow = total > 0xFFFF;
            const uint16_t clip = old_ce[i] ? zero | !overflow : zero & !overflow;
            le[i] = (carry[i] & !ne[i]) ? clip : le[i];
            ge[i] = (!carry[i] & !ne[i]) ? (uint16_t)(ua >= ub) : ge[i];
            break;
        }
        }
        // The result: the VCH/VCR/VCL clip, or the select of vs (le set) or vt.
        uint16_t r;
        switch (OP) {
        case VCH: r = (uint16_t)((a ^ b) < 0 ? (le[i] ? -b : a) : (ge[i] ? b : a)); break;
        case VCR: r = (uint16_t)((a ^ b) < 0 ? (le[i] ? ~b : a) : (ge[i] ? b : a)); break;
        case VCL: r = (uint16_t)(carry[i] ? (le[i] ? -ub : ua) : (ge[i] ? ub : ua)); break;
        default: r = (uint16_t)(le[i] ? ua : ub); break;
        }
        out[i] = r;
    }
    uint16_t vcc = 0, vco = 0;
    uint8_t vce = 0;
    for (unsigned i = 0; i < 8; i++) {
        vcc |= (uint16_t)(le[i] << i | ge[i] << (i + 8));
        vco |= (uint16_t)(sign[i] << i | unequal[i] << (i + 8));
        vce |= (uint8_t)(ce[i] << i);
        set_acc_low(rsp, i, out[i]);
        rsp->v[vd].u[i] = out[i];
    }
    if (OP != VMRG) rsp->vcc = vcc;
    rsp->vco = vco;
    if (OP == VCH) rsp->vce = vce;
    else if (OP == VCL || OP == VCR) rsp->vce = 0;
}

/* ---- logic ------------------------------------------------------------------------------- */

enum Logic { VAND, VNAND, VOR, VNOR, VXOR, VNXOR };

template <int OP>
KU_LANES void vlogic(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    uint16_t out[8];
    for (unsigned i = 0; i < 8; i++) {
        const uint16_t a = rsp->v[vs].u[i], b = rsp->v[vt].u[sel(e, i)];
        switch (OP) {
        case VAND: out[i] = a & b; break;
        case VNAND: out[i] = (uint16_t)~(a & b); break;
        case VOR: out[i] = a | b; break;
        case VNOR: out[i] = (uint16_t)~(a | b); break;
        case VXOR: out[i] = a ^ b; break;
        case VNXOR: out[i] = (uint16_t)~(a ^ b); break;
        }
    }
    for (unsigned i = 0; i < 8; i++) {
        set_acc_low(rsp, i, out[i]);
        rsp->v[vd].u[i] = out[i];
    }
}

/* ---- divide unit -------------------------------------------------------------------------- */

/* The ROM tables: the 16-bit fraction of 1/x for x in [1, 2) in 512 steps, and of 1/sqrt(x)
 * for x in [1, 2) (entries 256-511: [2, 4)) in 256 steps, 1.0 held as 0xFFFF. */
struct DivideTables {
    uint16_t rcp[512], rsq[512];
    constexpr DivideTables() : rcp(), rsq() {
        for (uint64_t i = 0; i < 512; i++) {
            const uint64_t r = (((uint64_t(1) << 34) / (512 + i) + 1) >> 8) - 65536;
            rcp[i] = (uint16_t)(r > 0xFFFF ? 0xFFFF : r);
            const uint64_t q = isqrt((uint64_t(1) << 42) / ((256 + (i & 255)) * (i < 256 ? 1 : 2))) - 65536;
            rsq[i] = (uint16_t)(q > 0xFFFF ? 0xFFFF : q);
        }
    }
    static constexpr uint64_t isqrt(uint64_t x) {
        uint64_t r = 0;
        for (uint64_t bit = uint64_t(1) << 62; bit; bit >>= 2) {
            if (x >= r + bit) {
                x -= r + bit;
                r = (r >> 1) + bit;
            } else {
                r >>= 1;
            }
        }
        return r;
    }
};
inline constexpr DivideTables divide_tables{};

/* The reciprocal (or reciprocal square root) of a 16- or 32-bit input, as a 32-bit
 * fixed-point value. Negative inputs below -32768 are complemented, not negated, before the
 * lookup (the result of -x is then that of x - 1, negated); -32768 itself gives 0xFFFF0000. */
inline int32_t divide(int32_t input, bool square_root) {
    if (input == 0) return 0x7FFFFFFF;
    if (input == -32768) return (int32_t)0xFFFF0000;
    const uint32_t mask = (uint32_t)(input >> 31);
    uint32_t data = (uint32_t)input ^ mask;
    if (input > -32768) data -= mask;
    const unsigned shift = (unsigned)__builtin_clz(data);
    uint32_t index = ((data << shift) & 0x7FC00000u) >> 22;
    uint32_t result;
    if (square_root) {
        index = (index >> 1) | ((~shift & 1u) << 8);
        result = ((0x10000u | divide_tables.rsq[index]) << 14) >> ((31 - shift) >> 1);
    } else {
        result = ((0x10000u | divide_tables.rcp[index]) << 14) >> (31 - shift);
    }
    return (int32_t)(result ^ mask);
}

enum Divide { VRCP, VRCPL, VRCPH, VMOV, VRSQ, VRSQL, VRSQH, VNOP };

/* Single-lane operations: the destination is vd's element de (the vs field), the source
 * vt's element e & 7 (VMOV: the element that e broadcasts to lane de); the accumulator's low
 * slice takes vt with the element broadcast. */
template <int OP>
inline void vdivide(RspState* rsp, unsigned vd, unsigned de, unsigned vt, unsigned e) {
    const unsigned lane = de & 7;
    const uint16_t in = rsp->v[vt].u[OP == VMOV ? sel(e, lane) : e & 7];
    for (unsigned i = 0; i < 8; i++) set_acc_low(rsp, i, rsp->v[vt].u[sel(e, i)]);
    uint16_t result = 0;
    switch (OP) {
    case VMOV: result = in; break;
    case VRCP: case VRSQ:
        rsp->div_out = divide((int16_t)in, OP == VRSQ);
        rsp->div_dp = 0;
        result = (uint16_t)rsp->div_out;
        break;
    case VRCPL: case VRSQL: {
        const int32_t input = rsp->div_dp ? (int32_t)(((uint32_t)rsp->div_in << 16) | in) : (int16_t)in;
        rsp->div_out = divide(input, OP == VRSQL);
        rsp->div_dp = 0;
        result = (uint16_t)rsp->div_out;
        break;
    }
    case VRCPH: case VRSQH:
        rsp->div_in = in;
        rsp->div_dp = 1;
        result = (uint16_t)((uint32_t)rsp->div_out >> 16);
        break;
    }
    rsp->v[vd].u[lane] = result;
}

/* ---- moves to and from the scalar unit ------------------------------------------------------ */

inline uint32_t mfc2(const RspState* rsp, unsigned v, unsigned e) {
    return (uint32_t)(int32_t)(int16_t)((uint16_t)(vbyte(rsp, v, e) << 8) | vbyte(rsp, v, (e + 1) & 15));
}
inline void mtc2(RspState* rsp, unsigned v, unsigned e, uint32_t value) {
    set_vbyte(rsp, v, e, (uint8_t)(value >> 8));
    if (e < 15) set_vbyte(rsp, v, e + 1, (uint8_t)value);
}
/* VCO and VCC read sign-extended from bit 15; VCE as its eight bits. */
inline uint32_t cfc2(const RspState* rsp, unsigned reg) {
    switch (reg & 3) {
    case 0: return (uint32_t)(int32_t)(int16_t)rsp->vco;
    case 1: return (uint32_t)(int32_t)(int16_t)rsp->vcc;
    default: return rsp->vce;
    }
}
inline void ctc2(RspState* rsp, unsigned reg, uint32_t value) {
    switch (reg & 3) {
    case 0: rsp->vco = (uint16_t)value; break;
    case 1: rsp->vcc = (uint16_t)value; break;
    default: rsp->vce = (uint8_t)value; break;
    }
}

/* ---- loads and stores ------------------------------------------------------------------------ */

/* LBV, LSV, LLV, LDV: n bytes from the address into the register from byte e, as far as the
 * register reaches. */
inline void load_bytes(RspState* rsp, unsigned v, unsigned e, uint32_t a, unsigned n) {
    for (unsigned k = 0; k < n && e + k < 16; k++) set_vbyte(rsp, v, e + k, dmem_byte(rsp, a + k));
}
/* SBV, SSV, SLV, SDV: n bytes of the register from byte e (wrapping within it). */
inline void store_bytes(RspState* rsp, unsigned v, unsigned e, uint32_t a, unsigned n) {
    for (unsigned k = 0; k < n; k++) set_dmem_byte(rsp, a + k, vbyte(rsp, v, (e + k) & 15));
}
/* The halfword at an even DMEM address: in the word-swizzled layout it lies at address ^ 2
 * in host order. */
inline uint16_t* dmem_half(RspState* rsp, uint32_t a) { return (uint16_t*)(rsp->dmem + ((a & 0xFFF) ^ 2)); }

/* LQV / SQV: from the address to the end of its 16-byte block. The whole aligned block with
 * element 0, by far the most common form, moves as eight halfwords. */
inline void lqv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    if (e == 0 && (a & 15) == 0) {
        for (unsigned i = 0; i < 8; i++) rsp->v[v].u[i] = *dmem_half(rsp, a + 2 * i);
        return;
    }
    for (unsigned k = 0; k < 16 - (a & 15) && e + k < 16; k++) set_vbyte(rsp, v, e + k, dmem_byte(rsp, a + k));
}
inline void sqv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    if (e == 0 && (a & 15) == 0) {
        for (unsigned i = 0; i < 8; i++) *dmem_half(rsp, a + 2 * i) = rsp->v[v].u[i];
        return;
    }
    for (unsigned k = 0; k < 16 - (a & 15); k++) set_dmem_byte(rsp, a + k, vbyte(rsp, v, (e + k) & 15));
}
/* LRV / SRV: from the start of the address's 16-byte block up to the address, against the
 * end of the register. */
inline void lrv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const unsigned off = a & 15;
    for (unsigned k = 0; k < off; k++) {
        const unsigned b = e + 16 - off + k;
        if (b < 16) set_vbyte(rsp, v, b, dmem_byte(rsp, (a & ~15u) + k));
    }
}
inline void srv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const unsigned off = a & 15;
    for (unsigned k = 0; k < off; k++) set_dmem_byte(rsp, (a & ~15u) + k, vbyte(rsp, v, (e + 16 - off + k) & 15));
}
/* LPV, LUV, LHV, LFV: bytes of the address's 8- or 16-byte block into the high bits of the
 * elements (<< 8 signed packed, << 7 unsigned, half and fourth). The block is read from the
 * address's offset in it less e, wrapping within 16 bytes. */
inline void lpv(RspState* rsp, unsigned v, unsigned e, uint32_t a, unsigned shift) {
    const uint32_t base = a & ~7u, off = a & 7;
    for (unsigned i = 0; i < 8; i++)
        rsp->v[v].u[i] = (uint16_t)(dmem_byte(rsp, base + ((off - e + i) & 15)) << shift);
}
inline void lhv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = a & 7;
    for (unsigned i = 0; i < 8; i++)
        rsp->v[v].u[i] = (uint16_t)(dmem_byte(rsp, base + ((off - e + 2 * i) & 15)) << 7);
}
inline void lfv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = a & 7;
    uint16_t tmp[8];
    for (unsigned i = 0; i < 4; i++) {
        tmp[i] = (uint16_t)(dmem_byte(rsp, base + ((off - e + 4 * i) & 15)) << 7);
        tmp[i + 4] = (uint16_t)(dmem_byte(rsp, base + ((off - e + 4 * i + 8) & 15)) << 7);
    }
    /* Eight bytes of the register from byte e, as far as it reaches. */
    for (unsigned k = e; k < e + 8 && k < 16; k++) {
        const uint16_t h = tmp[k >> 1];
        set_vbyte(rsp, v, k, (k & 1) ? (uint8_t)h : (uint8_t)(h >> 8));
    }
}
/* SPV, SUV: eight bytes, element (e + i) & 15 of a 16-lane view whose upper half repeats the
 * register with the other packing. */
inline void spv(RspState* rsp, unsigned v, unsigned e, uint32_t a, bool unsigned_form) {
    for (unsigned i = 0; i < 8; i++) {
        const unsigned lane = (e + i) & 15;
        const bool high = (lane < 8) != unsigned_form;
        set_dmem_byte(rsp, a + i, (uint8_t)(rsp->v[v].u[lane & 7] >> (high ? 8 : 7)));
    }
}
/* SHV: every other byte of the block, each element shifted down 7 from the register's bytes
 * rotated by e. */
inline void shv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = a & 7;
    for (unsigned i = 0; i < 8; i++) {
        const unsigned b = e + 2 * i;
        const uint16_t h = (uint16_t)((vbyte(rsp, v, b & 15) << 8) | vbyte(rsp, v, (b + 1) & 15));
        set_dmem_byte(rsp, base + ((off + 2 * i) & 15), (uint8_t)(h >> 7));
    }
}
/* SFV: elements 0-3 (e 0) or 4-7 (e 8), shifted down 7, into every fourth byte of the
 * address's block. The translator refuses other elements, whose results the console does
 * not define. */
inline void sfv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = a & 7;
    for (unsigned i = 0; i < 4; i++)
        set_dmem_byte(rsp, base + ((off + 4 * i) & 15), (uint8_t)(rsp->v[v].u[(e & 8) / 2 + i] >> 7));
}
/* SWV: the sixteen bytes of the register rotated by e, written around the address's block. */
inline void swv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = a & 7;
    for (unsigned k = 0; k < 16; k++) set_dmem_byte(rsp, base + ((off + k) & 15), vbyte(rsp, v, (e + k) & 15));
}
/* LTV / STV: the transposed forms, one element of each register of vt's group of eight. */
inline void ltv(RspState* rsp, unsigned vt, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = (a & 8) + e;
    const unsigned group = vt & ~7u;
    for (unsigned i = 0; i < 8; i++) {
        const unsigned reg = group + ((i + (e >> 1)) & 7);
        const unsigned byte = 2 * i;
        set_vbyte(rsp, reg, byte, dmem_byte(rsp, base + ((off + byte) & 15)));
        set_vbyte(rsp, reg, byte + 1, dmem_byte(rsp, base + ((off + byte + 1) & 15)));
    }
}
inline void stv(RspState* rsp, unsigned vt, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = a & 7;
    const unsigned group = vt & ~7u;
    for (unsigned i = 0; i < 8; i++) {
        const unsigned reg = group + ((i + (e >> 1)) & 7);
        set_dmem_byte(rsp, base + ((off + 2 * i) & 15), vbyte(rsp, reg, 2 * i));
        set_dmem_byte(rsp, base + ((off + 2 * i + 1) & 15), vbyte(rsp, reg, 2 * i + 1));
    }
}

}  // namespace ku

#endif
