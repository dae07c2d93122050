// The guest calling convention of the exported shims: arguments 0 to 3 in r4 to r7
// (32-bit values in the low half), arguments 4 to 7 in the guest stack words at
// r29 + 16, + 20, + 24, + 28; results in r2 (and r3 for the low word of 64 bits),
// sign-extended from 32 bits.
#pragma once

#include <cstdint>

#include <kestrune/recomp.h>

#include "guestos/src/rdram.h"

namespace runtime {

inline uint32_t guest_arg(const uint8_t* rdram, const recomp_context* ctx, int index) {
    switch (index) {
    case 0:
        return static_cast<uint32_t>(ctx->r4);
    case 1:
        return static_cast<uint32_t>(ctx->r5);
    case 2:
        return static_cast<uint32_t>(ctx->r6);
    case 3:
        return static_cast<uint32_t>(ctx->r7);
    default:
        return guestos::load_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16u + 4u * static_cast<uint32_t>(index - 4));
    }
}

inline uint64_t sign_extend(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

inline void set_result(recomp_context* ctx, uint32_t value) { ctx->r2 = sign_extend(value); }

inline void set_result_zero_extended(recomp_context* ctx, uint32_t value) { ctx->r2 = value; }

// A 64-bit result: high word in r2, low word in r3, each sign-extended.
inline void set_result64(recomp_context* ctx, uint64_t value) {
    ctx->r2 = sign_extend(static_cast<uint32_t>(value >> 32));
    ctx->r3 = sign_extend(static_cast<uint32_t>(value));
}

} // namespace runtime
