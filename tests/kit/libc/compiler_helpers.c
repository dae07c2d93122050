/* The 64-bit integer helpers that the MIPS compiler calls on 32-bit targets (variable shifts,
 * division, multiplication, compares). Written on 32-bit halves so that none of them is
 * compiled into a call of itself. Recompiled with the program like any guest code. */
typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

#if _MIPS_SIM == _ABIO32
typedef union { u64 all; struct { u32 high, low; } s; } dwords; /* big-endian halves */

u64 __ashldi3(u64 a, int b) {
    dwords in = {.all = a}, out;
    if (b & 32) { out.s.low = 0; out.s.high = in.s.low << (b & 31); }
    else if (b == 0) return a;
    else { out.s.low = in.s.low << b; out.s.high = (in.s.high << b) | (in.s.low >> (32 - b)); }
    return out.all;
}

u64 __lshrdi3(u64 a, int b) {
    dwords in = {.all = a}, out;
    if (b & 32) { out.s.high = 0; out.s.low = in.s.high >> (b & 31); }
    else if (b == 0) return a;
    else { out.s.high = in.s.high >> b; out.s.low = (in.s.low >> b) | (in.s.high << (32 - b)); }
    return out.all;
}

s64 __ashrdi3(s64 a, int b) {
    dwords in = {.all = (u64)a}, out;
    if (b & 32) { out.s.high = (u32)((s32)in.s.high >> 31); out.s.low = (u32)((s32)in.s.high >> (b & 31)); }
    else if (b == 0) return a;
    else { out.s.high = (u32)((s32)in.s.high >> b); out.s.low = (in.s.low >> b) | (in.s.high << (32 - b)); }
    return (s64)out.all;
}

/* Shift-and-subtract on halves: one bit of quotient a step. */
u64 __udivmoddi4(u64 a, u64 b, u64* rem) {
    dwords n = {.all = a}, d = {.all = b}, q = {.all = 0}, r = {.all = 0};
    if (b == 0) { if (rem) *rem = a; return ~0ull; }
    for (int i = 63; i >= 0; i--) {
        /* r = (r << 1) | bit i of n */
        r.s.high = (r.s.high << 1) | (r.s.low >> 31);
        u32 bit = i >= 32 ? (n.s.high >> (i - 32)) & 1u : (n.s.low >> i) & 1u;
        r.s.low = (r.s.low << 1) | bit;
        if (r.s.high > d.s.high || (r.s.high == d.s.high && r.s.low >= d.s.low)) {
            u32 borrow = r.s.low < d.s.low;
            r.s.low -= d.s.low;
            r.s.high -= d.s.high + borrow;
            if (i >= 32) q.s.high |= 1u << (i - 32);
            else q.s.low |= 1u << i;
        }
    }
    if (rem) *rem = r.all;
    return q.all;
}

u64 __udivdi3(u64 a, u64 b) { return __udivmoddi4(a, b, 0); }
u64 __umoddi3(u64 a, u64 b) { u64 r; __udivmoddi4(a, b, &r); return r; }

s64 __divdi3(s64 a, s64 b) {
    int neg = (a < 0) != (b < 0);
    u64 q = __udivmoddi4(a < 0 ? 0 - (u64)a : (u64)a, b < 0 ? 0 - (u64)b : (u64)b, 0);
    return neg ? (s64)(0 - q) : (s64)q;
}

s64 __moddi3(s64 a, s64 b) {
    u64 r;
    __udivmoddi4(a < 0 ? 0 - (u64)a : (u64)a, b < 0 ? 0 - (u64)b : (u64)b, &r);
    return a < 0 ? (s64)(0 - r) : (s64)r;
}

int __cmpdi2(s64 a, s64 b) { return a < b ? 0 : a > b ? 2 : 1; }
int __ucmpdi2(u64 a, u64 b) { return a < b ? 0 : a > b ? 2 : 1; }
#endif

int __clzsi2(u32 a) {
    int n = 0;
    if (!a) return 32;
    while (!(a & 0x80000000u)) { a <<= 1; n++; }
    return n;
}

int __ctzsi2(u32 a) {
    int n = 0;
    if (!a) return 32;
    while (!(a & 1u)) { a >>= 1; n++; }
    return n;
}

int __popcountsi2(u32 a) {
    int n = 0;
    for (; a; a &= a - 1) n++;
    return n;
}
