/*
 * Interprets RSP instruction words from imem one at a time, on the registers, flags, accumulator
 * and DMEM held in an Rsp. Rsp::run decodes each word and does the scalar work; vector arithmetic
 * goes to vector_op and vector loads and stores to the entries of memory_form. Arithmetic is done
 * on plain 64-bit integers and then split into the accumulator's three slices. Flags and the
 * divide unit's input carry over from one instruction to the next, so the order of paired
 * instructions matters. The enc functions build words in the layout that run decodes.
 */
#include "tests/kit/ucode/rsp_model.h"

#include <cmath>
#include <functional>

namespace rsp_model {

namespace {

// ---- element selection, as the documentation tabulates it ------------------------------

constexpr uint8_t element_table[16][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7},  // whole vector
    {0, 0, 2, 2, 4, 4, 6, 6}, {1, 1, 3, 3, 5, 5, 7, 7},  // 0q, 1q
    {0, 0, 0, 0, 4, 4, 4, 4}, {1, 1, 1, 1, 5, 5, 5, 5},  // 0h-3h
    {2, 2, 2, 2, 6, 6, 6, 6}, {3, 3, 3, 3, 7, 7, 7, 7},
    {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1},  // 0-7
    {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3},
    {4, 4, 4, 4, 4, 4, 4, 4}, {5, 5, 5, 5, 5, 5, 5, 5},
    {6, 6, 6, 6, 6, 6, 6, 6}, {7, 7, 7, 7, 7, 7, 7, 7}};

// ---- the accumulator as three slices ------------------------------------------------------

int64_t acc_value(const Rsp& m, int i) {
    // Joins the slices into 48 bits and takes bit 47 as the sign, so three slices of 0xFFFF give
    // -1.
    const uint64_t raw = uint64_t(m.acc_high[i]) << 32 | uint64_t(m.acc_mid[i]) << 16 | m.acc_low[i];
    return raw & (uint64_t(1) << 47) ? int64_t(raw) - (int64_t(1) << 48) : int64_t(raw);
}
void set_acc(Rsp& m, int i, int64_t value) {
    // Masking to 48 bits keeps the two's complement pattern, which lets acc_value get a negative
    // value back unchanged.
    const uint64_t raw = uint64_t(value) & ((uint64_t(1) << 48) - 1);
    m.acc_high[i] = uint16_t(raw >> 32);
    m.acc_mid[i] = uint16_t(raw >> 16);
    m.acc_low[i] = uint16_t(raw);
}

// Clamps before narrowing: 40000 gives 0x7FFF, where a bare cast would turn it into a negative
// number.
uint16_t saturate_signed(int64_t x) { return uint16_t(std::max<int64_t>(-32768, std::min<int64_t>(32767, x))); }
// The result slices: "high" reads bits 47-16 saturated to 16 signed bits; "unsigned high"
// reads them as 0 when negative and 0xFFFF when above 0x7FFF; "low" reads bits 15-0 unless
// the value is outside the 32-bit signed range, then 0 (negative) or 0xFFFF.
enum class Read { High, UnsignedHigh, Low, QuarterHigh };
uint16_t read_acc(int64_t acc, Read how) {
    // C++ division rounds toward zero, so a negative remainder takes one more off: for -1 the
    // quotient is 0, but bits 47-16 hold -1.
    const int64_t high = acc / 65536 - (acc % 65536 < 0 ? 1 : 0);  // floor division
    switch (how) {
    case Read::High: return saturate_signed(high);
    case Read::UnsignedHigh: return high < 0 ? 0 : high > 32767 ? 0xFFFF : uint16_t(high);
    case Read::Low:
        if (acc < -(int64_t(1) << 31)) return 0;
        if (acc >= (int64_t(1) << 31)) return 0xFFFF;
        return uint16_t(acc & 0xFFFF);
    case Read::QuarterHigh: {
        // Halves with the same floor rule, then saturates and clears the low four bits: a high
        // part of 100 gives 50 and reads as 48.
        const int64_t half = high / 2 - (high % 2 < 0 ? 1 : 0);
        return uint16_t(saturate_signed(half) & 0xFFF0);
    }
    }
    return 0;
}

// The accumulator wraps and does not saturate: 2^47 comes back as -2^47.
int64_t wrap48(int64_t x) {
    const int64_t m = int64_t(1) << 48;
    x %= m;
    // The remainder has the sign of x, so a negative one is first moved up into 0 to 2^48 - 1.
    if (x < 0) x += m;
    return x >= (int64_t(1) << 47) ? x - m : x;
}

// ---- the multiply group: one row each --------------------------------------------------

enum class Operand { Signed, Unsigned };
// One multiply instruction as data: how to read its operands, how to scale the product, whether to
// add to the old accumulator, and what part of the sum to return.
struct MultiplyRow {
    uint32_t funct;
    bool accumulate;
    Operand s, t;
    int scale;        // the product times 2^scale (0, 1 fraction, 16 high), -16: product >> 16
    int64_t round;    // added when not accumulating
    Read read;
};
// vector_op searches this table by funct. The last six rows match the first six in operands, scale
// and read, but accumulate and do not round. A round of 0x8000 is half a unit of bit 16, so the
// high read rounds to nearest.
const MultiplyRow multiply_rows[] = {
    {op::VMULF, false, Operand::Signed, Operand::Signed, 1, 0x8000, Read::High},
    {op::VMULU, false, Operand::Signed, Operand::Signed, 1, 0x8000, Read::UnsignedHigh},
    {op::VMUDL, false, Operand::Unsigned, Operand::Unsigned, -16, 0, Read::Low},
    {op::VMUDM, false, Operand::Signed, Operand::Unsigned, 0, 0, Read::High},
    {op::VMUDN, false, Operand::Unsigned, Operand::Signed, 0, 0, Read::Low},
    {op::VMUDH, false, Operand::Signed, Operand::Signed, 16, 0, Read::High},
    {op::VMACF, true, Operand::Signed, Operand::Signed, 1, 0, Read::High},
    {op::VMACU, true, Operand::Signed, Operand::Signed, 1, 0, Read::UnsignedHigh},
    {op::VMADL, true, Operand::Unsigned, Operand::Unsigned, -16, 0, Read::Low},
    {op::VMADM, true, Operand::Signed, Operand::Unsigned, 0, 0, Read::High},
    {op::VMADN, true, Operand::Unsigned, Operand::Signed, 0, 0, Read::Low},
    {op::VMADH, true, Operand::Signed, Operand::Signed, 16, 0, Read::High},
};

// The same 16 bits widened in two ways: 0xFFFF is -1 as Signed and 65535 as Unsigned.
int64_t operand(uint16_t x, Operand kind) { return kind == Operand::Signed ? int16_t(x) : x; }

// ---- the divide unit's ROM --------------------------------------------------------------------

// 1/x for x = 1 + i/512 and 1/sqrt(x) for x = 1 + i/256 (i < 256) or 2 + (i - 256)/128, as
// 16-bit fractions of a 17-bit fixed-point value whose top bit is implied; 1.0 is 0xFFFF.
uint16_t rom_entry(bool square_root, unsigned i) {
    long double value;
    if (square_root) {
        // The two halves together span 1 to 4, a full factor of four, after which the root's
        // digits repeat with a factor of two.
        const long double x = (256.0L + (i & 255)) / 256.0L * (i < 256 ? 1 : 2);
        // For index 256, x is 2: 131072 / 1.41421 is cut to 92681, and without the implied top bit
        // the entry is 27145.
        value = std::floor(131072.0L / std::sqrt(x));
    } else {
        // The dividend is 2^34. For index 256 that gives 2^34 / 768, about 22369621; plus 1 and
        // divided by 256 it is cut to 87381, and the entry becomes 21845.
        value = std::floor((17179869184.0L / (512 + i) + 1) / 256.0L);
    }
    value -= 65536;
    // Only x = 1 yields 65536, one more than 16 bits hold.
    return value > 65535 ? 0xFFFF : uint16_t(value);
}

// Finds the leading one of the magnitude, looks up the bits after it in the ROM and shifts the
// entry back by the input's power of two.
uint32_t reciprocal(int32_t in, bool square_root) {
    // Zero has no leading one, so the search below needs it out of the way.
    if (in == 0) return 0x7FFFFFFF;
    if (in == -32768) return 0xFFFF0000;
    const bool negative = in < 0;
    // Below -32768 the hardware complements instead of negating.
    const uint32_t magnitude = negative ? (in > -32768 ? uint32_t(-int64_t(in)) : ~uint32_t(in)) : uint32_t(in);
    int lead = 0;
    while (!(magnitude & (0x80000000u >> lead))) lead++;
    // Shifts the leading one to bit 31 and keeps the nine bits after it; the leading one is
    // implied by the table.
    const unsigned mantissa = ((magnitude << lead) >> 22) & 0x1FF;
    uint32_t out;
    if (square_root) {
        // A root halves the exponent, so that must be even. An odd lead means an even exponent and
        // uses the entries for 1 to 2; otherwise the factor of two left over goes to the entries
        // for 2 to 4.
        const unsigned index = (mantissa >> 1) | ((lead & 1) ? 0 : 0x100);
        // The shift is half the exponent: for 4, lead is 29 and the shift is 1, as the root is 2.
        out = uint32_t((uint64_t(0x10000 | rom_entry(true, index)) << 14) >> ((31 - lead) / 2));
    } else {
        // For an input of 2, lead is 30 and the entry 0xFFFF, so 0x7FFFC000 is shifted by 1 to
        // 0x3FFFE000.
        out = uint32_t((uint64_t(0x10000 | rom_entry(false, mantissa)) << 14) >> (31 - lead));
    }
    // The result is complemented, not negated, so -2 gives 0xC0001FFF.
    return negative ? ~out : out;
}

// ---- DMEM and register bytes ---------------------------------------------------------------------

uint8_t& mem(Rsp& m, uint32_t a) { return m.dmem[a & 0xFFF]; }
// Register bytes count from the upper end: byte 0 is bits 15-8 of element 0 and byte 1 its bits
// 7-0.
uint8_t reg_byte(const Rsp& m, unsigned v, unsigned k) {
    const uint16_t e = m.v[v][(k >> 1) & 7];
    return k & 1 ? uint8_t(e) : uint8_t(e >> 8);
}
void set_reg_byte(Rsp& m, unsigned v, unsigned k, uint8_t b) {
    uint16_t& e = m.v[v][(k >> 1) & 7];
    e = k & 1 ? uint16_t((e & 0xFF00) | b) : uint16_t((e & 0xFF) | b << 8);
}

// Loads and stores by form. Each is described by how a register byte or element and a DMEM
// byte pair up.
struct MemoryForm {
    // run multiplies the offset in the instruction by this.
    unsigned size;  // offset units
    // Either may be null when the form has no such access; run tests for that before the call.
    std::function<void(Rsp&, unsigned v, unsigned e, uint32_t a)> load, store;
};

// Pairs register bytes from e with DMEM bytes from a. A store goes on at register byte 0 after 15,
// while a load without wrap_register drops what lies beyond: with e 14 and n 4, a load sets bytes
// 14 and 15, and a store writes bytes 14, 15, 0 and 1.
void pair_bytes(Rsp& m, unsigned v, unsigned e, uint32_t a, unsigned n, bool store, bool wrap_register) {
    for (unsigned k = 0; k < n; k++) {
        const unsigned b = e + k;
        if (store) mem(m, a + k) = reg_byte(m, v, b & 15);
        else if (b < 16 || wrap_register) set_reg_byte(m, v, b & 15, mem(m, a + k));
    }
}

// LBV/SBV to LDV/SDV: n bytes against the register from byte e.
MemoryForm bytes(unsigned n) {
    return {n, [n](Rsp& m, unsigned v, unsigned e, uint32_t a) { pair_bytes(m, v, e, a, n, false, false); },
            [n](Rsp& m, unsigned v, unsigned e, uint32_t a) { pair_bytes(m, v, e, a, n, true, false); }};
}

MemoryForm packed(unsigned shift) {
    return {8,
            [shift](Rsp& m, unsigned v, unsigned e, uint32_t a) {
                // Reads stay in a 16-byte window that starts at the 8-byte boundary below a, and e
                // moves the start back. With a 0x13 and e 2, element 0 reads offset (3 + 16 - 2) &
                // 15 = 1, which is address 0x11.
                for (unsigned i = 0; i < 8; i++)
                    m.v[v][i] = uint16_t(mem(m, (a & ~7u) + (((a & 7) + 16 - e + i) & 15)) << shift);
            },
            [shift](Rsp& m, unsigned v, unsigned e, uint32_t a) {
                for (unsigned i = 0; i < 8; i++) {
                    // With shift 8 and e 6, elements 6 and 7 give their bits 15-8, then x reaches
                    // 8 and elements 0 to 5 give their bits 14-7. With shift 7 the two roles are
                    // swapped.
                    const unsigned x = (e + i) & 15;
                    mem(m, a + i) = uint8_t(m.v[v][x & 7] >> ((x < 8) == (shift == 8) ? 8 : 7));
                }
            }};
}

// f is the form number, 0 to 11, in the order of the table, which is built once on the first call.
const MemoryForm& memory_form(unsigned f) {
    static const MemoryForm forms[12] = {
        bytes(1), bytes(2), bytes(4), bytes(8),
        // Quad: up to the end of the 16-byte line.
        {16, [](Rsp& m, unsigned v, unsigned e, uint32_t a) { pair_bytes(m, v, e, a, 16 - (a & 15), false, false); },
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) { pair_bytes(m, v, e, a, 16 - (a & 15), true, false); }},
        // Rest: the start of the line up to the address, against the register's end.
        {16,
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             // On a 16-byte boundary n is 0 and nothing is loaded. With a 0x13 and e 0, addresses
             // 0x10 to 0x12 go to register bytes 13 to 15.
             const unsigned n = a & 15;
             for (unsigned k = 0; k < n; k++)
                 if (16 - n + e + k < 16) set_reg_byte(m, v, 16 - n + e + k, mem(m, (a & ~15u) + k));
         },
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             // The store wraps its register index at 16, where the load leaves out bytes past 15.
             const unsigned n = a & 15;
             for (unsigned k = 0; k < n; k++) mem(m, (a & ~15u) + k) = reg_byte(m, v, (16 - n + e + k) & 15);
         }},
        // Packed: one byte into the upper byte of each element (unsigned: bits 14-7); stores
        // take element (e + i) of a sixteen-element view whose second half holds the other
        // packing.
        packed(8), packed(7),
        // Half: every other byte.
        {16,
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             // Steps of two within the 16-byte window: with e 0, an even address picks the even
             // bytes and an odd one the odd bytes.
             for (unsigned i = 0; i < 8; i++)
                 m.v[v][i] = uint16_t(mem(m, (a & ~7u) + (((a & 7) + 16 - e + 2 * i) & 15)) << 7);
         },
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             for (unsigned i = 0; i < 8; i++) {
                 // An odd e takes the lower byte of one element and the upper byte of the next, so
                 // the word is put together from bytes and not read as an element.
                 const uint16_t word = uint16_t(reg_byte(m, v, (e + 2 * i) & 15) << 8 | reg_byte(m, v, (e + 2 * i + 1) & 15));
                 mem(m, (a & ~7u) + (((a & 7) + 2 * i) & 15)) = uint8_t(word >> 7);
             }
         }},
        // Fourth: every fourth byte, into four elements (eight register bytes from e).
        {16,
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             // All eight words are worked out first, but only register bytes e to e + 7 change,
             // and none past 15: with e 12 just elements 6 and 7 are set.
             uint16_t words[8];
             // Words 4 to 7 repeat the steps of four bytes, starting 8 further on in the same
             // window.
             for (unsigned i = 0; i < 8; i++)
                 words[i] = uint16_t(mem(m, (a & ~7u) + (((a & 7) + 16 - e + 4 * (i & 3) + (i & 4) * 2) & 15)) << 7);
             for (unsigned k = e; k < 16 && k < e + 8; k++)
                 set_reg_byte(m, v, k, k & 1 ? uint8_t(words[k / 2]) : uint8_t(words[k / 2] >> 8));
         },
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             // Any nonzero e selects the upper four elements.
             for (unsigned i = 0; i < 4; i++) mem(m, (a & ~7u) + (((a & 7) + 4 * i) & 15)) = uint8_t(m.v[v][(e ? 4 : 0) + i] >> 7);
         }},
        // Wrapped: no load; the store writes all sixteen bytes around the line.
        {16, nullptr,
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             // With a 0x1B and e 0, the first byte goes to 0x18 + 3 = 0x1B; after thirteen bytes
             // the offset wraps and the last three go to 0x18 to 0x1A.
             for (unsigned k = 0; k < 16; k++) mem(m, (a & ~7u) + (((a & 7) + k) & 15)) = reg_byte(m, v, (e + k) & 15);
         }},
        // Transposed: element i of the group's register (i + e/2) & 7.
        {16,
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             for (unsigned i = 0; i < 8; i++) {
                 // The low three bits of v are dropped, so the group starts at a multiple of 8.
                 // With v 10 and e 4, element 0 goes to register 8 + 2 = 10 and element 6 wraps to
                 // register 8.
                 const unsigned reg = (v & ~7u) + ((i + e / 2) & 7);
                 for (unsigned k = 0; k < 2; k++)
                     set_reg_byte(m, reg, 2 * i + k, mem(m, (a & ~7u) + (((a & 8) + e + 2 * i + k) & 15)));
             }
         },
         [](Rsp& m, unsigned v, unsigned e, uint32_t a) {
             for (unsigned i = 0; i < 8; i++) {
                 // In the store e only selects which register each element comes from; unlike in
                 // the load, it does not move the address.
                 const unsigned reg = (v & ~7u) + ((i + e / 2) & 7);
                 for (unsigned k = 0; k < 2; k++) mem(m, (a & ~7u) + (((a & 7) + 2 * i + k) & 15)) = reg_byte(m, reg, 2 * i + k);
             }
         }},
    };
    return forms[f];
}

// ---- the vector computational instructions --------------------------------------------------------

struct Lanes {
    // t holds the second source after element selection, so lane i of both belongs together.
    uint16_t s[8], t[8];
};

void vector_op(Rsp& m, uint32_t word) {
    const uint32_t funct = word & 63, e = (word >> 21) & 15, vt = (word >> 16) & 31, vs = (word >> 11) & 31,
                   vd = (word >> 6) & 31;
    // vd may name the same register as vs or vt, so both sources are copied before any result is
    // written.
    Lanes in;
    for (int i = 0; i < 8; i++) {
        in.s[i] = m.v[vs][i];
        in.t[i] = m.v[vt][element_table[e][i]];
    }
    uint16_t out[8];
    for (const MultiplyRow& row : multiply_rows) {
        if (row.funct != funct) continue;
        for (int i = 0; i < 8; i++) {
            const int64_t product = operand(in.s[i], row.s) * operand(in.t[i], row.t);
            // The rows with scale -16 multiply two unsigned operands, so their product is not
            // negative and the division equals a shift. The others multiply by a power of two,
            // which also works for negative products.
            const int64_t scaled = row.scale == -16 ? product / 65536 : product * (int64_t(1) << row.scale);
            // VMULF of 0x4000 by 0x4000: the product 0x10000000 is doubled, 0x8000 is added, and
            // the high read of 0x20008000 is 0x2000.
            const int64_t acc = row.accumulate ? wrap48(acc_value(m, i) + scaled) : wrap48(scaled + row.round);
            set_acc(m, i, acc);
            out[i] = read_acc(acc, row.read);
        }
        for (int i = 0; i < 8; i++) m.v[vd][i] = out[i];
        return;
    }
    // For instructions that leave their result in the accumulator's low slice as well as in vd;
    // the upper slices keep their values.
    auto write_low = [&](const uint16_t* values) {
        for (int i = 0; i < 8; i++) {
            m.acc_low[i] = values[i];
            m.v[vd][i] = values[i];
        }
    };
    auto bit = [](uint32_t flags, int i) { return (flags >> i) & 1; };
    switch (funct) {
    case op::VMULQ:
        for (int i = 0; i < 8; i++) {
            int64_t p = int64_t(int16_t(in.s[i])) * int16_t(in.t[i]);
            // The read halves the value and clears four bits, which rounds down to steps of 32.
            // Adding 31 turns this into rounding toward zero for negative products: -1 becomes 30
            // and reads as 0, -32 becomes -1 and reads as -16.
            if (p < 0) p += 31;
            set_acc(m, i, wrap48(p * 65536));
            out[i] = read_acc(acc_value(m, i), Read::QuarterHigh);
        }
        for (int i = 0; i < 8; i++) m.v[vd][i] = out[i];
        return;
    case op::VMACQ:
        for (int i = 0; i < 8; i++) {
            int64_t acc = acc_value(m, i);
            const int64_t high = acc >> 16;
            // Uses the accumulator alone, not the sources. If bit 5 of the high part is clear, the
            // value moves 32 toward zero, so 64 becomes 32 and -64 becomes -32; 0 to 31 stay.
            if (!(high & 32)) acc += high < 0 ? 32 * 65536 : high >= 32 ? -32 * 65536 : 0;
            set_acc(m, i, wrap48(acc));
            out[i] = read_acc(acc_value(m, i), Read::QuarterHigh);
        }
        for (int i = 0; i < 8; i++) m.v[vd][i] = out[i];
        return;
    case op::VRNDP:
    case op::VRNDN:
        for (int i = 0; i < 8; i++) {
            const int64_t acc = acc_value(m, i);
            // The vs field names no register here: its lowest bit decides whether t is added at
            // bit 16 or at bit 0.
            const int64_t add = int64_t(int16_t(in.t[i])) * ((vs & 1) ? 65536 : 1);
            // VRNDP adds only to an accumulator of zero or more, VRNDN only to a negative one;
            // otherwise it stays as it is, but is still read into vd.
            if ((funct == op::VRNDP) == (acc >= 0)) set_acc(m, i, wrap48(acc + add));
            out[i] = read_acc(acc_value(m, i), Read::High);
        }
        for (int i = 0; i < 8; i++) m.v[vd][i] = out[i];
        return;
    case op::VADD:
    case op::VSUB:
        for (int i = 0; i < 8; i++) {
            // The low half of vco holds the carry or borrow from VADDC or VSUBC. A 32-bit sum
            // therefore adds the low halves with VADDC and then the high halves with VADD, which
            // uses the carry up by clearing vco.
            const int32_t s = int16_t(in.s[i]), t = int16_t(in.t[i]), c = bit(m.vco, i);
            const int32_t sum = funct == op::VADD ? s + t + c : s - t - c;
            // The accumulator gets the wrapped sum and the register the saturated one: 0x7FFF + 1
            // leaves 0x8000 and 0x7FFF.
            m.acc_low[i] = uint16_t(sum);
            out[i] = saturate_signed(sum);
        }
        for (int i = 0; i < 8; i++) m.v[vd][i] = out[i];
        m.vco = 0;
        return;
    case op::VABS:
        for (int i = 0; i < 8; i++) {
            const int32_t s = int16_t(in.s[i]), t = int16_t(in.t[i]);
            // Applies the sign of s to t. Negating -32768 gives 32768, which stays 0x8000 in the
            // accumulator and saturates to 0x7FFF in the register.
            const int32_t r = s > 0 ? t : s < 0 ? -t : 0;
            m.acc_low[i] = uint16_t(r);
            out[i] = saturate_signed(r);
        }
        for (int i = 0; i < 8; i++) m.v[vd][i] = out[i];
        return;
    case op::VADDC:
    case op::VSUBC: {
        uint16_t flags = 0;
        for (int i = 0; i < 8; i++) {
            // The 32-bit result keeps the carry visible: 0xFFFF + 1 is 0x10000, so the lane
            // becomes 0 and its flag is set.
            const int32_t r = funct == op::VADDC ? int32_t(in.s[i]) + in.t[i] : int32_t(in.s[i]) - in.t[i];
            out[i] = uint16_t(r);
            if (funct == op::VADDC && r > 0xFFFF) flags |= uint16_t(1 << i);
            if (funct == op::VSUBC && r < 0) flags |= uint16_t(1 << i);
            // The upper half of vco marks lanes that differ, which the compares below read
            // together with the borrow.
            if (funct == op::VSUBC && r != 0) flags |= uint16_t(0x100 << i);
        }
        write_low(out);
        m.vco = flags;
        return;
    }
    case op::VSAR:
        // e selects a slice here and not a lane: 8 is high, 9 is mid and the rest read low.
        for (int i = 0; i < 8; i++) m.v[vd][i] = e == 8 ? m.acc_high[i] : e == 9 ? m.acc_mid[i] : m.acc_low[i];
        return;
    case op::VLT: case op::VEQ: case op::VNE: case op::VGE: {
        uint16_t cc = 0;
        for (int i = 0; i < 8; i++) {
            const int32_t s = int16_t(in.s[i]), t = int16_t(in.t[i]);
            // After VSUBC on the low halves, both flags mean that s was below t there. Comparing
            // 0x00010000 with 0x00010001, the high halves are equal, and the borrow makes VLT take
            // s.
            const bool both = bit(m.vco, i) && bit(m.vco, i + 8), ne = bit(m.vco, i + 8);
            bool take = false;
            if (funct == op::VLT) take = s < t || (s == t && both);
            if (funct == op::VEQ) take = s == t && !ne;
            if (funct == op::VNE) take = s != t || ne;
            if (funct == op::VGE) take = s > t || (s == t && !both);
            // VLT thus returns the smaller and VGE the larger of the two; vcc records which lanes
            // came from s.
            out[i] = take ? in.s[i] : in.t[i];
            if (take) cc |= uint16_t(1 << i);
        }
        write_low(out);
        m.vcc = cc;
        m.vco = 0;
        return;
    }
    case op::VMRG:
        // Only the low eight vcc bits count. The compares write them, so a merge can repeat their
        // choice on other registers.
        for (int i = 0; i < 8; i++) out[i] = bit(m.vcc, i) ? in.s[i] : in.t[i];
        write_low(out);
        m.vco = 0;
        return;
    case op::VCH: case op::VCR: {
        uint16_t cc = 0, co = 0;
        uint8_t ce = 0;
        for (int i = 0; i < 8; i++) {
            const int32_t s = int16_t(in.s[i]), t = int16_t(in.t[i]);
            // Clamps s between -t and t. With opposite signs, s + t shows whether s is beyond -t;
            // with equal signs, s is compared with t. For t 3, an s of 5 gives 3, and -5 has the
            // sum -2 and gives -3.
            const bool opposite = (s < 0) != (t < 0);
            bool le, ge;
            if (opposite) {
                ge = t < 0;
                le = funct == op::VCH ? s + t <= 0 : s + t < 0;
                // VCR takes ~t, which is -t - 1, as its lower bound; this is why its test is below
                // zero and not up to zero.
                out[i] = le ? (funct == op::VCH ? uint16_t(-t) : uint16_t(~t)) : in.s[i];
            } else {
                le = t < 0;
                ge = s >= t;
                out[i] = ge ? in.t[i] : in.s[i];
            }
            if (le) cc |= uint16_t(1 << i);
            if (ge) cc |= uint16_t(0x100 << i);
            if (funct == op::VCH) {
                // s is exactly one below -t. The bit goes to vce, where VCL uses it to let the low
                // halves decide.
                const bool almost = opposite && s + t == -1;
                const bool equal = opposite ? s + t == 0 || almost : s == t;
                if (opposite) co |= uint16_t(1 << i);
                if (!equal) co |= uint16_t(0x100 << i);
                if (almost) ce |= uint8_t(1 << i);
            }
        }
        write_low(out);
        m.vcc = cc;
        // VCH leaves its signs and inequalities here for a following VCL. For VCR co and ce are
        // still 0, so it clears both registers.
        m.vco = co;
        m.vce = ce;
        return;
    }
    case op::VCL: {
        // Finishes on the low halves what VCH began on the high ones. Where vco's upper bit says
        // the high halves already differed, the choice in vcc stands; otherwise it is made anew
        // below.
        uint16_t cc = m.vcc;
        for (int i = 0; i < 8; i++) {
            const uint32_t s = in.s[i], t = in.t[i];
            bool le = bit(m.vcc, i), ge = bit(m.vcc, i + 8);
            if (bit(m.vco, i)) {
                if (!bit(m.vco, i + 8)) {
                    const uint32_t sum = s + t;
                    // The sum keeps its carry in bit 16. With the vce bit set, sums up to 0x10000
                    // pass; without it only 0 does. So s 1 and t 0xFFFF pass in the first case
                    // only.
                    le = bit(m.vce, i) ? (sum & 0xFFFF) == 0 || sum <= 0xFFFF : (sum & 0xFFFF) == 0 && sum <= 0xFFFF;
                }
                out[i] = le ? uint16_t(-int32_t(t)) : uint16_t(s);
            } else {
                if (!bit(m.vco, i + 8)) ge = s >= t;
                out[i] = ge ? uint16_t(t) : uint16_t(s);
            }
            cc = uint16_t((cc & ~(0x101 << i)) | (le << i) | (ge << (i + 8)));
        }
        write_low(out);
        m.vcc = cc;
        m.vco = 0;
        m.vce = 0;
        return;
    }
    case op::VAND: case op::VNAND: case op::VOR: case op::VNOR: case op::VXOR: case op::VNXOR: {
        static const std::function<uint16_t(uint16_t, uint16_t)> logic[] = {
            [](uint16_t a, uint16_t b) { return uint16_t(a & b); }, [](uint16_t a, uint16_t b) { return uint16_t(~(a & b)); },
            [](uint16_t a, uint16_t b) { return uint16_t(a | b); }, [](uint16_t a, uint16_t b) { return uint16_t(~(a | b)); },
            [](uint16_t a, uint16_t b) { return uint16_t(a ^ b); }, [](uint16_t a, uint16_t b) { return uint16_t(~(a ^ b)); }};
        // The index needs the six function codes to follow one another in the order of the table.
        for (int i = 0; i < 8; i++) out[i] = logic[funct - op::VAND](in.s[i], in.t[i]);
        write_low(out);
        return;
    }
    case op::VRCP: case op::VRCPL: case op::VRCPH: case op::VMOV: case op::VRSQ: case op::VRSQL: case op::VRSQH: {
        // The vs field gives the destination lane in this group. The source is lane e & 7 of vt,
        // except for VMOV, which takes the lane after element selection.
        const unsigned lane = vs & 7;
        const uint16_t source = funct == op::VMOV ? in.t[lane] : m.v[vt][e & 7];
        // The low slice gets all eight selected lanes of t, although only one lane of vd changes.
        for (int i = 0; i < 8; i++) m.acc_low[i] = in.t[i];
        const bool root = funct >= op::VRSQ;
        uint16_t result = 0;
        if (funct == op::VMOV) {
            result = source;
        } else if (funct == op::VRCPH || funct == op::VRSQH) {
            // Keeps the upper input half for the next low form and returns the upper half of the
            // result before it. A 32-bit division therefore runs VRCPH, VRCPL and a further VRCPH
            // to fetch the upper result.
            m.div_in_high = source;
            m.div_wide = true;
            result = uint16_t(m.div_result >> 16);
        } else {
            // Without a waiting upper half, a low form reads its source as a signed 16-bit number,
            // as VRCP and VRSQ do in each case.
            const bool wide = (funct == op::VRCPL || funct == op::VRSQL) && m.div_wide;
            const int32_t input = wide ? int32_t(uint32_t(m.div_in_high) << 16 | source) : int16_t(source);
            m.div_result = reciprocal(input, root);
            // An upper half serves one division only.
            m.div_wide = false;
            result = uint16_t(m.div_result);
        }
        m.v[vd][lane] = result;
        return;
    }
    case op::VNOP:
        return;
    default:
        throw ModelError("the model has no vector function " + std::to_string(funct));
    }
}

}  // namespace

// Starts at address 0 with the registers and memory as the caller left them, and returns the
// number of instructions run, including the BREAK that ends the program.
uint64_t Rsp::run(uint64_t limit) {
    uint32_t pc = 0;
    uint64_t count = 0;
    bool in_slot = false;
    uint32_t after_slot = 0;
    for (;;) {
        // A BREAK that is exactly instruction number limit still ends the run normally.
        if (++count > limit) throw ModelError("the program runs past the instruction limit");
        const uint32_t w = imem[(pc & 0xFFF) >> 2];
        const uint32_t opcode = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
        const int32_t simm = int16_t(w & 0xFFFF);
        uint32_t next = pc + 4;
        bool branch = false;
        uint32_t target = 0;
        // Writes to register 0 are dropped, since it reads as zero on MIPS.
        auto set = [&](uint32_t reg, uint32_t value) {
            if (reg) r[reg] = value;
        };
        switch (opcode) {
        case 0:
            if ((w & 63) == 13) return count;  // BREAK
            if (w != 0) throw ModelError("the model knows no SPECIAL word " + std::to_string(w));
            break;
        case 7:  // BGTZ
            branch = int32_t(r[rs]) > 0;
            // The offset counts words from the instruction after the branch, so -1 leads back to
            // the branch itself.
            target = pc + 4 + uint32_t(simm * 4);
            break;
        case 9: set(rt, r[rs] + uint32_t(simm)); break;
        case 13: set(rt, r[rs] | (w & 0xFFFF)); break;
        case 15: set(rt, (w & 0xFFFF) << 16); break;
        case 43: {
            const uint32_t a = r[rs] + uint32_t(simm);
            // The highest byte goes first, and each byte wraps at the end of DMEM by itself.
            for (int k = 0; k < 4; k++) dmem[(a + k) & 0xFFF] = uint8_t(r[rt] >> (24 - 8 * k));
            break;
        }
        case 18:  // COP2
            // Bit 25 separates vector arithmetic from the register moves below.
            if (w & (1u << 25)) {
                vector_op(*this, w);
            } else {
                const unsigned e = (w >> 7) & 15;
                switch (rs) {
                // For e 15 the second byte is register byte 0. The 16-bit value is sign extended.
                case 0: set(rt, uint32_t(int16_t(reg_byte(*this, rd, e) << 8 | reg_byte(*this, rd, (e + 1) & 15)))); break;
                case 4:
                    set_reg_byte(*this, rd, e, uint8_t(r[rt] >> 8));
                    // At e 15 only the upper byte is written; unlike the read above, this move
                    // does not wrap.
                    if (e < 15) set_reg_byte(*this, rd, e + 1, uint8_t(r[rt]));
                    break;
                // vco and vcc are sign extended from 16 bits, while vce, with 8 bits, is not.
                case 2: set(rt, rd == 0 ? uint32_t(int16_t(vco)) : rd == 1 ? uint32_t(int16_t(vcc)) : vce); break;
                case 6:
                    if (rd == 0) vco = uint16_t(r[rt]);
                    else if (rd == 1) vcc = uint16_t(r[rt]);
                    else vce = uint8_t(r[rt]);
                    break;
                default: throw ModelError("the model knows no COP2 move " + std::to_string(rs));
                }
            }
            break;
        case 50:
        case 58: {
            const MemoryForm& f = memory_form(rd);
            int32_t offset = int32_t(w & 0x7F);
            // Seven signed bits: 0x7F means -1, which for a form of size 16 is 16 bytes below the
            // base.
            if (offset & 0x40) offset -= 0x80;
            const uint32_t a = r[rs] + uint32_t(offset * int32_t(f.size));
            const auto& access = opcode == 50 ? f.load : f.store;
            if (!access) throw ModelError("the model has no such vector load");
            access(*this, rt, (w >> 7) & 15, a);
            break;
        }
        default: throw ModelError("the model knows no opcode " + std::to_string(opcode));
        }
        // The instruction after a branch runs before the jump. A BGTZ sets after_slot, and the
        // next round of the loop uses it. Testing in_slot first means that a BGTZ inside a slot
        // does not start another one.
        if (in_slot) {
            next = after_slot;
            in_slot = false;
        } else if (opcode == 7) {
            in_slot = true;
            // When the branch is not taken, pc + 8 is simply the instruction after the slot.
            after_slot = branch ? target : pc + 8;
        }
        pc = next;
    }
}

namespace enc {
// The fields sit where the decoder takes them apart. Nothing is masked, so registers must be 0 to
// 31 and e 0 to 15, or they spill into the next field.
uint32_t vector_op(uint32_t funct, unsigned vd, unsigned vs, unsigned vt, unsigned e) {
    return 18u << 26 | 1u << 25 | e << 21 | vt << 16 | vs << 11 | vd << 6 | funct;
}
// offset_units counts in the form's own size, from -64 to 63: 2 means 8 bytes for the four-byte
// form.
uint32_t load(unsigned f, unsigned vt, unsigned e, unsigned base, int offset_units) {
    return 50u << 26 | base << 21 | vt << 16 | f << 11 | e << 7 | (uint32_t(offset_units) & 0x7F);
}
uint32_t store(unsigned f, unsigned vt, unsigned e, unsigned base, int offset_units) {
    return 58u << 26 | base << 21 | vt << 16 | f << 11 | e << 7 | (uint32_t(offset_units) & 0x7F);
}
// control 0 is vco, 1 is vcc, and run takes other numbers as vce.
uint32_t cfc2(unsigned rt, unsigned control) { return 18u << 26 | 2u << 21 | rt << 16 | control << 11; }
uint32_t ctc2(unsigned rt, unsigned control) { return 18u << 26 | 6u << 21 | rt << 16 | control << 11; }
uint32_t mfc2(unsigned rt, unsigned vs, unsigned e) { return 18u << 26 | 0u << 21 | rt << 16 | vs << 11 | e << 7; }
uint32_t mtc2(unsigned rt, unsigned vs, unsigned e) { return 18u << 26 | 4u << 21 | rt << 16 | vs << 11 | e << 7; }
uint32_t ori(unsigned rt, unsigned rs, uint16_t imm) { return 13u << 26 | rs << 21 | rt << 16 | imm; }
// Going through uint16_t keeps the sign bits of a negative immediate out of the register fields.
uint32_t addiu(unsigned rt, unsigned rs, int16_t imm) { return 9u << 26 | rs << 21 | rt << 16 | uint16_t(imm); }
uint32_t lui(unsigned rt, uint16_t imm) { return 15u << 26 | rt << 16 | imm; }
uint32_t sw(unsigned rt, unsigned base, int16_t offset) { return 43u << 26 | base << 21 | rt << 16 | uint16_t(offset); }
// The word placed after this one runs whether or not the branch is taken.
uint32_t bgtz(unsigned rs, int16_t word_offset) { return 7u << 26 | rs << 21 | uint16_t(word_offset); }
uint32_t brk() { return 13; }
}  // namespace enc

}  // namespace rsp_model
