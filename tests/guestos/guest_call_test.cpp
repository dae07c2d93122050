// Guest code called through the function table, in a program that links the guest OS
// without the runtime: the guest OS needs nothing above it.
#include <gtest/gtest.h>

#include "guestos/src/function_table.h"
#include "guestos/src/guest_call.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

namespace {

using test_support::sext;

// Holds a copy of the context as the guest function saw it on entry, so it can be checked once the
// call is over.
recomp_context g_seen;
void record_context(uint8_t*, recomp_context* ctx) { g_seen = *ctx; }

TEST(GuestCall, FreshContextCarriesOnlyStackPointerAndArgument) {
    const GameModuleFunction rows[] = {{record_context, 0, 0}};
    // Makes record_context the function at 0x80004000 and registers nothing else.
    const GameModuleSection sections[] = {{0, 0x80004000u, 0, 0, rows, 1, {}}};
    GameModuleApi api{};
    api.sections = sections;
    api.section_count = 1;
    guestos::load_function_table(api);
    test_support::TestRdram rdram;
    guestos::call_guest_function(rdram.base(), 0x80004000u, sext(0x803FFFF0u), 0x1234);
    EXPECT_EQ(g_seen.r29, sext(0x803FFFF0u));
    EXPECT_EQ(g_seen.r4, 0x1234u);
    EXPECT_EQ(g_seen.status_reg, 0xFF01u);
    EXPECT_EQ(g_seen.mips3_float_mode, 0);
    // Reads r0 to r31 as an array, which relies on the context keeping them side by side in that
    // order. Registers 4 and 29 were checked above.
    const uint64_t* gprs = &g_seen.r0;
    for (int i = 0; i < 32; ++i) {
        if (i != 4 && i != 29) {
            EXPECT_EQ(gprs[i], 0u) << "r" << i;
        }
    }
    EXPECT_EQ(g_seen.hi, 0u);
    EXPECT_EQ(g_seen.lo, 0u);
    // Four bytes past the registered address there is no entry, so the lookup must end the process
    // and name the address.
    EXPECT_DEATH(guestos::call_guest_function(rdram.base(), 0x80004004u, 0, 0),
                 test_support::literal("FAIL: indirect call to unknown function 0x80004004\n"));
}

} // namespace
