// Guest floating point as the console computes it: the rounding mode of the guest's control
// word, FS (denormal results flushed to zero or to the smallest normal value, as the rounding
// direction says), the default NaN of invalid operations, and the traps that end the game.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>

#include "kestrune/guest_code.h"

namespace {

// Comparing bit patterns tells +0 from -0, which are equal as floats, and lets a NaN match its
// expected value, which a float comparison never does.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
uint64_t bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}
// The inverse of bits: operands given as words reach the operation exactly, including the NaN
// 0x7FBFFFFF and values next to the smallest normal one.
float single(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Each case sets the guest's control word (and so the host's rounding mode); the fixture
// puts the host back to round-to-nearest.
class GuestFpu : public ::testing::Test {
protected:
    // Zeroed for each test, since gtest builds a new fixture object every time; within one test
    // the control word carries over until the next kg_fcsr_set.
    recomp_context ctx{};
    // The rounding mode belongs to the host thread and not to ctx, so it would otherwise leak into
    // the next test.
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

enum class Op { Add, Sub, Mul, Div, Sqrt };

// Operands and result are raw single-precision words; b is ignored for Op::Sqrt.
struct SingleCase {
    const char* what;
    uint32_t fcsr;
    Op op;
    uint32_t a, b;
    uint32_t expected;
};

// The last argument is the guest address of the instruction; the trap test looks for this same
// 0x80001000 in the failure message.
float apply(recomp_context* ctx, Op op, float a, float b) {
    switch (op) {
    case Op::Add: return kg_add_s(ctx, a, b, 0x80001000u);
    case Op::Sub: return kg_sub_s(ctx, a, b, 0x80001000u);
    case Op::Mul: return kg_mul_s(ctx, a, b, 0x80001000u);
    case Op::Div: return kg_div_s(ctx, a, b, 0x80001000u);
    case Op::Sqrt: return kg_sqrt_s(ctx, a, 0x80001000u);
    }
    return 0;
}

// RN to RM are the values of the control word's two rounding bits, so they can be or-ed with FS;
// FS alone means round to nearest, because RN is 0.
constexpr uint32_t FS = KG_FCSR_FS, RN = 0, RZ = 1, RP = 2, RM = 3;
// MIN is 2^-126, the smallest normal single. MIN times HALF is 2^-127, a denormal, which makes
// this pair the trigger for the flush cases.
constexpr uint32_t MIN = 0x00800000, NEG_MIN = 0x80800000, HALF = 0x3F000000, ONE = 0x3F800000,
                   THREE = 0x40400000, ZERO = 0, NEG_ZERO = 0x80000000, INF = 0x7F800000;

// Near 2^24 singles are 2 apart, so 2^24 + 1 cannot be represented and rounding up gives 2^24 + 2,
// which is 0x4B800001. In the last flush case 0x00800001 - MIN is 2^-149, a positive denormal, and
// rounding down takes it to +0.
TEST_F(GuestFpu, SingleResultsFollowTheControlWord) {
    const SingleCase cases[] = {
        {"1/3 to nearest", RN, Op::Div, ONE, THREE, 0x3EAAAAAB},
        {"1/3 toward zero", RZ, Op::Div, ONE, THREE, 0x3EAAAAAA},
        {"1/3 up", RP, Op::Div, ONE, THREE, 0x3EAAAAAB},
        {"-1/3 down", RM, Op::Div, ONE | 0x80000000u, THREE, 0xBEAAAAAB},
        {"2^24 + 1 up", RP, Op::Add, 0x4B800000, ONE, 0x4B800001},
        {"flush to +0", FS | RN, Op::Mul, MIN, HALF, ZERO},
        {"flush to -0", FS | RZ, Op::Mul, NEG_MIN, HALF, NEG_ZERO},
        {"flush up to the smallest normal", FS | RP, Op::Mul, MIN, HALF, MIN},
        {"flush up from below to -0", FS | RP, Op::Mul, NEG_MIN, HALF, NEG_ZERO},
        {"flush down to the negative smallest normal", FS | RM, Op::Mul, NEG_MIN, HALF, NEG_MIN},
        {"flush down from above to +0", FS | RM, Op::Sub, 0x00800001, MIN, ZERO},
        {"0/0 gives the default NaN", FS, Op::Div, ZERO, ZERO, 0x7FBFFFFF},
        {"inf - inf gives the default NaN", FS, Op::Sub, INF, INF, 0x7FBFFFFF},
        {"sqrt(-1) gives the default NaN", FS, Op::Sqrt, ONE | 0x80000000u, 0, 0x7FBFFFFF},
        {"1/0 is infinite without the divide trap", FS, Op::Div, ONE, ZERO, INF},
        {"overflow toward zero is the largest finite value", RZ, Op::Mul, 0x7F000000, 0x40000000, 0x7F7FFFFF},
    };
    for (const SingleCase& c : cases) {
        // Must come before the operands are used: the previous case's rounding mode and FS bit are
        // still in force here.
        kg_fcsr_set(&ctx, c.fcsr);
        EXPECT_EQ(bits(apply(&ctx, c.op, single(c.a), single(c.b))), c.expected) << c.what;
    }
}

// Conversions round by the mode too; with -frounding-math nothing is folded at compile time.
TEST_F(GuestFpu, ConversionsAndDoublesFollowTheControlWord) {
    // 2^31 - 1 needs 31 significant bits and a single has 24, so the conversion has to round:
    // toward zero gives 2^31 - 128 (0x4EFFFFFF), to nearest gives 2^31 (0x4F000000).
    volatile int32_t big = 0x7FFFFFFF;
    kg_fcsr_set(&ctx, RZ);
    EXPECT_EQ(bits(static_cast<float>(big)), 0x4EFFFFFFu);
    EXPECT_EQ(kg_cvt_w(2.5, 0), 2);
    kg_fcsr_set(&ctx, RN);
    EXPECT_EQ(bits(static_cast<float>(big)), 0x4F000000u);
    // 2.5 and 3.5 are both ties and go to the even neighbour, 2 and 4; rounding halves up would
    // give 3 for the first.
    EXPECT_EQ(kg_cvt_w(2.5, 0), 2);
    EXPECT_EQ(kg_cvt_w(3.5, 0), 4);
    kg_fcsr_set(&ctx, RP);
    EXPECT_EQ(kg_cvt_w(2.25, 0), 3);
    kg_fcsr_set(&ctx, FS | RN);
    EXPECT_EQ(bits(kg_div_d(&ctx, 0.0, 0.0, 0)), 0x7FF7FFFFFFFFFFFFull);
    EXPECT_EQ(bits(kg_mul_d(&ctx, 2.2250738585072014e-308, 0.5, 0)), 0ull);
    // 1e-40 is a normal double but lies below the smallest normal single, so the denormal arises
    // only in the narrowing.
    EXPECT_EQ(bits(kg_cvt_s_d(&ctx, 1e-40, 0)), 0u);
    kg_fcsr_set(&ctx, FS | RP);
    EXPECT_EQ(bits(kg_cvt_s_d(&ctx, 1e-40, 0)), MIN);
}

TEST_F(GuestFpu, CompareSetsTheConditionBitInTheControlWord) {
    kg_fcsr_set(&ctx, FS | RZ);
    kg_set_condition(&ctx, kg_fcmp(&ctx, 1.0, 2.0, 4 /* lt */, 0));
    EXPECT_EQ(ctx.fcsr, FS | RZ | KG_FCSR_CONDITION);
    // A false comparison has to clear the bit left by the previous one; comparing the whole word
    // also shows that FS and the rounding bits survive.
    kg_set_condition(&ctx, kg_fcmp(&ctx, 2.0, 1.0, 4, 0));
    EXPECT_EQ(ctx.fcsr, FS | RZ);
    kg_set_condition(&ctx, kg_fcmp(&ctx, single(0x7FBFFFFF), 1.0, 1 /* un */, 0));
    EXPECT_EQ(ctx.fcsr & KG_FCSR_CONDITION, KG_FCSR_CONDITION);
}

// The message is the text after "FAIL: " and becomes part of a regular expression.
struct Trap {
    const char* what;
    uint32_t fcsr;
    Op op;
    uint32_t a, b;
    const char* message;
};

// 0/0, 1/0 and the overflow also appear among the ordinary results above; here the enable bit
// alone turns them into traps.
TEST_F(GuestFpu, TrapsThatEndTheGameOnTheConsoleEndItHere) {
    const Trap traps[] = {
        {"invalid with the invalid enable", FS | KG_FCSR_ENABLE_INVALID, Op::Div, ZERO, ZERO, "invalid floating-point operation"},
        {"a NaN operand", FS, Op::Add, 0x7FBFFFFF, ONE, "floating-point operation on a NaN"},
        {"division by zero with its enable", FS | KG_FCSR_ENABLE_DIVIDE, Op::Div, ONE, ZERO, "floating-point division by zero"},
        {"overflow with its enable", FS | KG_FCSR_ENABLE_OVERFLOW, Op::Mul, 0x7F000000, 0x40000000, "floating-point overflow"},
        {"denormal result without FS", RN, Op::Mul, MIN, HALF, "denormal floating-point result"},
        {"denormal result with the underflow enable", FS | KG_FCSR_ENABLE_UNDERFLOW, Op::Mul, MIN, HALF, "denormal floating-point result"},
    };
    // EXPECT_DEATH runs its block in a child process, so the control word is set inside the block
    // and this process keeps its own ctx and rounding mode.
    for (const Trap& t : traps) {
        EXPECT_DEATH(
            {
                kg_fcsr_set(&ctx, t.fcsr);
                apply(&ctx, t.op, single(t.a), single(t.b));
            },
            std::string("FAIL: ") + t.message + " at 0x80001000")
            << t.what;
    }
    // Writing the enable bit is enough to end the run; no arithmetic follows.
    EXPECT_DEATH(kg_ctc1(&ctx, KG_FCSR_ENABLE_INEXACT, 0x80002000u), "FAIL: inexact-result exceptions enabled");
}

}  // namespace
