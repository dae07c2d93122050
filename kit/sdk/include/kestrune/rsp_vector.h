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

#include <smmintrin.h>
#include <stdint.h>
#include <string.h>

#include "kestrune/rsp.h"

#if !defined(__SSE4_1__)
#error "the RSP vector unit needs SSE4.1: compile with -msse4.1"
#endif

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

/* ---- eight lanes at once ------------------------------------------------------------- */

/* A register, an accumulator slice or a flag set as one SSE value: lane i is element i. */
typedef __m128i Lanes;

KU_LANES Lanes load_lanes(const uint16_t* p) { return _mm_loadu_si128((const __m128i*)p); }
KU_LANES void store_lanes(uint16_t* p, Lanes x) { _mm_storeu_si128((__m128i*)p, x); }
KU_LANES Lanes reg(const RspState* rsp, unsigned v) { return load_lanes(rsp->v[v].u); }
KU_LANES void set_reg(RspState* rsp, unsigned v, Lanes x) { store_lanes(rsp->v[v].u, x); }
KU_LANES Lanes all_ones() { return _mm_set1_epi16(-1); }
KU_LANES Lanes lanes_not(Lanes x) { return _mm_xor_si128(x, all_ones()); }
/* Where the mask is set, b; elsewhere a. */
KU_LANES Lanes pick(Lanes a, Lanes b, Lanes mask) { return _mm_blendv_epi8(a, b, mask); }

/* The byte shuffles that give each lane the vt element the element field selects. */
struct ElementShuffles {
    uint8_t bytes[16][16];
    constexpr ElementShuffles() : bytes() {
        for (unsigned e = 0; e < 16; e++)
            for (unsigned i = 0; i < 8; i++) {
                const unsigned from = e < 2 ? i : e < 4 ? (i & ~1u) | (e & 1) : e < 8 ? (i & ~3u) | (e & 3) : e & 7;
                bytes[e][2 * i] = (uint8_t)(2 * from);
                bytes[e][2 * i + 1] = (uint8_t)(2 * from + 1);
            }
    }
};
inline constexpr ElementShuffles element_shuffles{};

/* vt as the lanes read it. The element field is a constant in translated code, so the
 * shuffle is one instruction with a constant mask, or none. */
KU_LANES Lanes vt_lanes(const RspState* rsp, unsigned vt, unsigned e) {
    const Lanes t = reg(rsp, vt);
    if (e < 2) return t;
    return _mm_shuffle_epi8(t, _mm_loadu_si128((const __m128i*)element_shuffles.bytes[e]));
}

/* Flag bits 0-7 as lane masks (all ones where the bit is set), and back. */
KU_LANES Lanes flag_lanes(unsigned bits) {
    const Lanes lane_bit = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16((short)bits), lane_bit), lane_bit);
}
/* Two lane masks as one flag register: low in bits 0-7, high in bits 8-15. */
KU_LANES uint16_t lane_flags(Lanes low, Lanes high) {
    return (uint16_t)_mm_movemask_epi8(_mm_packs_epi16(low, high));
}

/* ---- the accumulator -------------------------------------------------------------------- */

/* Three 16-bit slices of each element's 48 bits (RspState's acc_high, acc_mid, acc_low). */
struct Accumulator {
    Lanes high, mid, low;
};
KU_LANES Accumulator accumulator(const RspState* rsp) {
    return {load_lanes(rsp->acc_high), load_lanes(rsp->acc_mid), load_lanes(rsp->acc_low)};
}
KU_LANES void set_accumulator(RspState* rsp, const Accumulator& a) {
    store_lanes(rsp->acc_high, a.high);
    store_lanes(rsp->acc_mid, a.mid);
    store_lanes(rsp->acc_low, a.low);
}
/* All ones in the lanes where sum = x + y (16-bit) carried out. */
KU_LANES Lanes carry_out(Lanes sum, Lanes x) {
    return lanes_not(_mm_cmpeq_epi16(_mm_max_epu16(sum, x), sum));
}
/* x + y on 48 bits, wrapping. */
KU_LANES Accumulator add48(const Accumulator& x, const Accumulator& y) {
    const Lanes low = _mm_add_epi16(x.low, y.low), low_carry = carry_out(low, x.low);
    const Lanes mid0 = _mm_add_epi16(x.mid, y.mid), mid_carry = carry_out(mid0, x.mid);
    const Lanes mid = _mm_sub_epi16(mid0, low_carry);
    const Lanes mid_carry2 = _mm_and_si128(low_carry, _mm_cmpeq_epi16(mid, _mm_setzero_si128()));
    const Lanes high = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(x.high, y.high), mid_carry), mid_carry2);
    return {high, mid, low};
}

/* One element's accumulator as a signed 48-bit value, for the operations done lane by lane. */
inline int64_t sext48(int64_t x) { return (int64_t)((uint64_t)x << 16) >> 16; }
inline int64_t acc_value(const RspState* rsp, unsigned i) {
    return sext48((int64_t)((uint64_t)rsp->acc_high[i] << 32 | (uint64_t)rsp->acc_mid[i] << 16 | rsp->acc_low[i]));
}
inline void set_acc(RspState* rsp, unsigned i, int64_t value) {
    rsp->acc_high[i] = (uint16_t)((uint64_t)value >> 32);
    rsp->acc_mid[i] = (uint16_t)((uint64_t)value >> 16);
    rsp->acc_low[i] = (uint16_t)value;
}

/* Bits 47-16 clamped to 16 signed bits. */
inline uint16_t clamp_high(int32_t high) { return (uint16_t)(high > 32767 ? 32767 : high < -32768 ? -32768 : high); }

/* Bits 47-16 (high:mid as 32-bit lanes) clamped to 16 signed bits. */
KU_LANES Lanes clamp_high_lanes(const Accumulator& a) {
    return _mm_packs_epi32(_mm_unpacklo_epi16(a.mid, a.high), _mm_unpackhi_epi16(a.mid, a.high));
}
/* Bits 47-16, negative values 0 and values above 0x7FFF all ones (VMULU, VMACU). */
KU_LANES Lanes clamp_high_unsigned_lanes(const Accumulator& a) {
    const Lanes u = _mm_packus_epi32(_mm_unpacklo_epi16(a.mid, a.high), _mm_unpackhi_epi16(a.mid, a.high));
    return _mm_or_si128(u, _mm_srai_epi16(u, 15));
}
/* Bits 15-0 when the accumulator fits in 32 signed bits, else 0 below and all ones above. */
KU_LANES Lanes clamp_low_lanes(const Accumulator& a) {
    const Lanes fits = _mm_cmpeq_epi16(a.high, _mm_srai_epi16(a.mid, 15));
    return pick(lanes_not(_mm_srai_epi16(a.high, 15)), a.low, fits);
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
    if (OP == VRNDP || OP == VRNDN || OP == VMULQ || OP == VMACQ) {
        uint16_t out[8];
        int16_t s[8], t[8];
        for (unsigned i = 0; i < 8; i++) {
            s[i] = rsp->v[vs].e[i];
            t[i] = rsp->v[vt].e[sel(e, i)];
        }
        for (unsigned i = 0; i < 8; i++) out[i] = vmultiply_mpeg<OP>(rsp, i, t[i], vs, s[i]);
        for (unsigned i = 0; i < 8; i++) rsp->v[vd].u[i] = out[i];
        return;
    }
    const Lanes s = reg(rsp, vs), t = vt_lanes(rsp, vt, e), zero = _mm_setzero_si128();
    // The product as a 48-bit value in three slices.
    Accumulator p;
    switch (OP) {
    case VMULF: case VMULU: case VMACF: case VMACU: {  // fractions: the signed product times 2
        const Lanes low = _mm_mullo_epi16(s, t), high = _mm_mulhi_epi16(s, t);
        p = {_mm_srai_epi16(high, 15), _mm_or_si128(_mm_slli_epi16(high, 1), _mm_srli_epi16(low, 15)),
             _mm_slli_epi16(low, 1)};
        break;
    }
    case VMUDL: case VMADL: p = {zero, zero, _mm_mulhi_epu16(s, t)}; break;  // unsigned, bits 31-16
    case VMUDM: case VMADM: case VMUDN: case VMADN: {
        // Signed times unsigned: the signed high half, plus the signed factor where the
        // unsigned one has its top bit set.
        const Lanes signed_factor = (OP == VMUDM || OP == VMADM) ? s : t;
        const Lanes unsigned_factor = (OP == VMUDM || OP == VMADM) ? t : s;
        const Lanes mid = _mm_add_epi16(_mm_mulhi_epi16(s, t),
                                        _mm_and_si128(_mm_srai_epi16(unsigned_factor, 15), signed_factor));
        p = {_mm_srai_epi16(mid, 15), mid, _mm_mullo_epi16(s, t)};
        break;
    }
    default: p = {_mm_mulhi_epi16(s, t), _mm_mullo_epi16(s, t), zero}; break;  // VMUDH, VMADH: times 2^16
    }
    Accumulator acc;
    if (OP >= VMACF) {
        acc = add48(accumulator(rsp), p);
    } else if (OP == VMULF || OP == VMULU) {
        // Rounding: 0x8000 added to the low slice, its carry carried on.
        const Lanes carry = _mm_srai_epi16(p.low, 15);
        const Lanes mid = _mm_sub_epi16(p.mid, carry);
        acc = {_mm_sub_epi16(p.high, _mm_and_si128(carry, _mm_cmpeq_epi16(mid, zero))), mid,
               _mm_xor_si128(p.low, _mm_set1_epi16(-32768))};
    } else {
        acc = p;
    }
    set_accumulator(rsp, acc);
    switch (OP) {
    case VMULU: case VMACU: set_reg(rsp, vd, clamp_high_unsigned_lanes(acc)); break;
    case VMUDL: case VMADL: case VMUDN: case VMADN: set_reg(rsp, vd, clamp_low_lanes(acc)); break;
    default: set_reg(rsp, vd, clamp_high_lanes(acc)); break;
    }
}

/* ---- add and subtract ------------------------------------------------------------------ */

/* VADD / VSUB: signed, clamped, with VCO's carry of each lane; VCO is cleared. The
 * accumulator's low slice takes the unclamped result. */
KU_LANES void vaddsub(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e, bool sub) {
    const Lanes a = reg(rsp, vs), b = vt_lanes(rsp, vt, e), carry = flag_lanes(rsp->vco);
    // a - b - c is a + ~b + (1 - c). The sum of three clamped as min + carry first: that
    // can only clamp when both addends are 0x7FFF, and the whole clamps then too.
    const Lanes addend = sub ? lanes_not(b) : b;
    const Lanes carry_in = sub ? _mm_add_epi16(carry, _mm_set1_epi16(1)) : _mm_srli_epi16(carry, 15);
    const Lanes out = _mm_adds_epi16(_mm_adds_epi16(_mm_min_epi16(a, addend), carry_in), _mm_max_epi16(a, addend));
    store_lanes(rsp->acc_low, _mm_add_epi16(_mm_add_epi16(a, addend), carry_in));
    set_reg(rsp, vd, out);
    rsp->vco = 0;
}

/* VADDC / VSUBC: unsigned, unclamped; VCO takes the carry (or borrow) in bits 0-7 and, for
 * VSUBC, a non-zero difference in bits 8-15. */
KU_LANES void vaddsubc(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e, bool sub) {
    const Lanes a = reg(rsp, vs), b = vt_lanes(rsp, vt, e);
    const Lanes out = sub ? _mm_sub_epi16(a, b) : _mm_add_epi16(a, b);
    // The borrow where a < b (unsigned), the carry where the sum wrapped below a.
    const Lanes carry = sub ? lanes_not(_mm_cmpeq_epi16(_mm_max_epu16(a, b), a)) : carry_out(out, a);
    const Lanes unequal = sub ? lanes_not(_mm_cmpeq_epi16(a, b)) : _mm_setzero_si128();
    store_lanes(rsp->acc_low, out);
    set_reg(rsp, vd, out);
    rsp->vco = lane_flags(carry, unequal);
}

/* VABS: vt with the sign of vs (0 where vs is 0); -(-32768) clamps to 32767 in vd while the
 * accumulator keeps 0x8000. */
KU_LANES void vabs(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    const Lanes a = reg(rsp, vs), b = vt_lanes(rsp, vt, e);
    const Lanes r = _mm_sign_epi16(b, a);
    const Lanes negated_minimum = _mm_and_si128(_mm_srai_epi16(a, 15), _mm_cmpeq_epi16(b, _mm_set1_epi16(-32768)));
    store_lanes(rsp->acc_low, r);
    set_reg(rsp, vd, _mm_xor_si128(r, negated_minimum));  // 0x8000 there becomes 0x7FFF
}

/* VSAR: the high, middle or low accumulator slice (e 8, 9, 10); any other element reads 0. */
KU_LANES void vsar(RspState* rsp, unsigned vd, unsigned e) {
    if (e < 8 || e > 10) {
        set_reg(rsp, vd, _mm_setzero_si128());
        return;
    }
    set_reg(rsp, vd, load_lanes(e == 8 ? rsp->acc_high : e == 9 ? rsp->acc_mid : rsp->acc_low));
}

/* The function codes without an operation of their own (VSUT, VADDB, VSUBB, VACCB, VSUCB,
 * VSAD, VSAC, VSUM, VEXTT, VEXTQ, VEXTN, VINST, VINSQ, VINSN and the unnamed 30, 31, 46, 47
 * and 59) all do the same on the console: the accumulator's low slice takes vs + vt,
 * wrapping, and vd becomes 0. The flags and the rest of the accumulator stay. */
KU_LANES void vsum_to_low_slice(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    store_lanes(rsp->acc_low, _mm_add_epi16(reg(rsp, vs), vt_lanes(rsp, vt, e)));
    set_reg(rsp, vd, _mm_setzero_si128());
}

/* ---- compare, select and clip ----------------------------------------------------------- */

enum Select { VLT, VEQ, VNE, VGE, VCL, VCH, VCR, VMRG };

/* Every lane side by side: the flags as lane masks, put together into the flag registers
 * at the end. */
template <int OP>
KU_LANES void vselect(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    const Lanes a = reg(rsp, vs), b = vt_lanes(rsp, vt, e), zero = _mm_setzero_si128(), ones = all_ones();
    const Lanes carry = flag_lanes(rsp->vco), ne = flag_lanes(rsp->vco >> 8u);
    Lanes le = zero, ge = zero, sign = zero, unequal = zero, ce = zero, out;
    switch (OP) {
    case VLT: case VEQ: case VNE: case VGE: case VMRG: {
        const Lanes eq = _mm_cmpeq_epi16(a, b);
        switch (OP) {
        case VLT: le = _mm_or_si128(_mm_cmplt_epi16(a, b), _mm_and_si128(eq, _mm_and_si128(carry, ne))); break;
        case VEQ: le = _mm_andnot_si128(ne, eq); break;
        case VNE: le = _mm_or_si128(lanes_not(eq), ne); break;
        case VGE: le = _mm_or_si128(_mm_cmpgt_epi16(a, b), _mm_andnot_si128(_mm_and_si128(carry, ne), eq)); break;
        default: le = flag_lanes(rsp->vcc); break;
        }
        out = pick(b, a, le);
        break;
    }
    case VCH: case VCR: {
        // Opposite signs: a + b cannot overflow; equal signs: a - b cannot.
        const Lanes opposite = _mm_srai_epi16(_mm_xor_si128(a, b), 15), b_negative = _mm_srai_epi16(b, 15);
        const Lanes total = _mm_add_epi16(a, b);
        ge = pick(lanes_not(_mm_cmpgt_epi16(b, a)), b_negative, opposite);
        le = pick(b_negative, OP == VCH ? lanes_not(_mm_cmpgt_epi16(total, zero)) : _mm_srai_epi16(total, 15),
                  opposite);
        if (OP == VCH) {
            const Lanes total_minus_one = _mm_cmpeq_epi16(total, ones);
            sign = opposite;
            ce = _mm_and_si128(opposite, total_minus_one);
            unequal = lanes_not(
                pick(_mm_cmpeq_epi16(a, b), _mm_or_si128(_mm_cmpeq_epi16(total, zero), total_minus_one), opposite));
        }
        const Lanes negated = OP == VCH ? _mm_sub_epi16(zero, b) : lanes_not(b);
        out = pick(pick(a, b, ge), pick(a, negated, le), opposite);
        break;
    }
    default: {  // VCL: continues a VCH, on the low halves of 32-bit values, with its flags
        const Lanes old_le = flag_lanes(rsp->vcc), old_ge = flag_lanes(rsp->vcc >> 8u), old_ce = flag_lanes(rsp->vce);
        const Lanes total = _mm_add_epi16(a, b);
        const Lanes is_zero = _mm_cmpeq_epi16(total, zero), no_overflow = lanes_not(carry_out(total, a));
        const Lanes clip = pick(_mm_and_si128(is_zero, no_overflow), _mm_or_si128(is_zero, no_overflow), old_ce);
        le = pick(old_le, clip, _mm_andnot_si128(ne, carry));
        ge = pick(old_ge, _mm_cmpeq_epi16(_mm_max_epu16(a, b), a), lanes_not(_mm_or_si128(carry, ne)));
        out = pick(pick(a, b, ge), pick(a, _mm_sub_epi16(zero, b), le), carry);
        break;
    }
    }
    store_lanes(rsp->acc_low, out);
    set_reg(rsp, vd, out);
    if (OP != VMRG) rsp->vcc = lane_flags(le, ge);
    rsp->vco = OP == VCH ? lane_flags(sign, unequal) : 0;
    if (OP == VCH) rsp->vce = (uint8_t)lane_flags(ce, zero);
    else if (OP == VCL || OP == VCR) rsp->vce = 0;
}

/* ---- logic ------------------------------------------------------------------------------- */

enum Logic { VAND, VNAND, VOR, VNOR, VXOR, VNXOR };

template <int OP>
KU_LANES void vlogic(RspState* rsp, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    const Lanes a = reg(rsp, vs), b = vt_lanes(rsp, vt, e);
    Lanes out;
    switch (OP) {
    case VAND: out = _mm_and_si128(a, b); break;
    case VNAND: out = lanes_not(_mm_and_si128(a, b)); break;
    case VOR: out = _mm_or_si128(a, b); break;
    case VNOR: out = lanes_not(_mm_or_si128(a, b)); break;
    case VXOR: out = _mm_xor_si128(a, b); break;
    default: out = lanes_not(_mm_xor_si128(a, b)); break;
    }
    store_lanes(rsp->acc_low, out);
    set_reg(rsp, vd, out);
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
    store_lanes(rsp->acc_low, vt_lanes(rsp, vt, e));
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
/* VCO and VCC read sign-extended from bit 15; VCE as its eight bits. The console decodes
 * only the index's low two bits: 3 and every index above 3 name VCO, VCC or VCE again. */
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
/* The halfword at an even DMEM address: in the word-swizzled layout it lies at address ^ 2
 * in host order. */
inline uint16_t dmem_half(const RspState* rsp, uint32_t a) {
    uint16_t h;
    memcpy(&h, rsp->dmem + ((a & 0xFFF) ^ 2), 2);
    return h;
}
inline void set_dmem_half(RspState* rsp, uint32_t a, uint16_t h) { memcpy(rsp->dmem + ((a & 0xFFF) ^ 2), &h, 2); }

/* With an even element and an even address (the usual case) they move as whole halfwords. */
KU_LANES void load_bytes(RspState* rsp, unsigned v, unsigned e, uint32_t a, unsigned n) {
    if (n > 1 && (e & 1) == 0 && (a & 1) == 0) {
        for (unsigned k = 0; k < n / 2 && e / 2 + k < 8; k++) rsp->v[v].u[e / 2 + k] = dmem_half(rsp, a + 2 * k);
        return;
    }
    for (unsigned k = 0; k < n && e + k < 16; k++) set_vbyte(rsp, v, e + k, dmem_byte(rsp, a + k));
}
/* SBV, SSV, SLV, SDV: n bytes of the register from byte e (wrapping within it). */
KU_LANES void store_bytes(RspState* rsp, unsigned v, unsigned e, uint32_t a, unsigned n) {
    if (n > 1 && (e & 1) == 0 && (a & 1) == 0) {
        for (unsigned k = 0; k < n / 2; k++) set_dmem_half(rsp, a + 2 * k, rsp->v[v].u[(e / 2 + k) & 7]);
        return;
    }
    for (unsigned k = 0; k < n; k++) set_dmem_byte(rsp, a + k, vbyte(rsp, v, (e + k) & 15));
}

/* LQV / SQV: from the address to the end of its 16-byte block. The whole aligned block with
 * element 0, by far the most common form, moves as eight halfwords. */
/* In the word-swizzled layout an aligned block holds its halfwords pairwise swapped. */
KU_LANES Lanes swap_halfword_pairs(Lanes x) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
KU_LANES void lqv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    if (e == 0 && (a & 15) == 0) {
        set_reg(rsp, v, swap_halfword_pairs(_mm_loadu_si128((const __m128i*)(rsp->dmem + (a & 0xFF0)))));
        return;
    }
    for (unsigned k = 0; k < 16 - (a & 15) && e + k < 16; k++) set_vbyte(rsp, v, e + k, dmem_byte(rsp, a + k));
}
KU_LANES void sqv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    if (e == 0 && (a & 15) == 0) {
        _mm_storeu_si128((__m128i*)(rsp->dmem + (a & 0xFF0)), swap_halfword_pairs(reg(rsp, v)));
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
/* SFV: four elements shifted down 7 into every fourth byte of the address's block. The
 * element field picks the first of them and so a rotation within elements 0-3 or 4-7; the
 * elements that pick none store zeros. */
inline constexpr int8_t sfv_first_lane[16] = {0, 6, -1, -1, 1, 7, -1, -1, 4, -1, -1, 3, 5, -1, -1, 0};
inline void sfv(RspState* rsp, unsigned v, unsigned e, uint32_t a) {
    const uint32_t base = a & ~7u, off = a & 7;
    const int first = sfv_first_lane[e & 15];
    for (unsigned i = 0; i < 4; i++) {
        const uint8_t b = first < 0 ? 0 : (uint8_t)(rsp->v[v].u[(first & 4) | ((first + i) & 3)] >> 7);
        set_dmem_byte(rsp, base + ((off + 4 * i) & 15), b);
    }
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
