// Calling an exported shim the way recompiled code does: arguments 0 to 3 in r4 to r7,
// further ones in the guest stack words at r29 + 16, + 20, + 24, + 28; results from r2/r3.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <kestrune/recomp.h>

#include "tests/support/test_rdram.h"

namespace test_support {

using ShimFunction = void (*)(uint8_t* rdram, recomp_context* ctx);

// Guest stack pointer used when the record has none.
constexpr uint32_t kTestStackPointer = 0x80300000u;

struct GuestResult {
    uint64_t r2 = 0;
    uint64_t r3 = 0;
};

// A fresh register record as a guest thread starts with it (status 0xFF01, FR = 0).
recomp_context fresh_context();

// Puts the arguments in place (r29 defaults to kTestStackPointer) and calls the shim.
GuestResult call_shim(ShimFunction shim, TestRdram& rdram, recomp_context& ctx,
                      std::initializer_list<uint32_t> arguments);

// Sign-extension of a 32-bit guest value as it appears in a 64-bit register.
constexpr uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

} // namespace test_support
