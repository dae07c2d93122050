// A game module opened like a built one: its guest functions resolve the program's
// exports at load time and reach each other through the function table.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "guestos/src/function_table.h"
#include "guestos/src/guest_call.h"
#include "runtime/src/guest_interface.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"
#include "tests/support/synthetic_game/synthetic_game.h"
#include "tests/support/test_rdram.h"

namespace {

using test_support::sext;

const GameModuleApi* open_synthetic_game() {
    void* handle = dlopen(KESTRUNE_SYNTHETIC_GAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    auto api_export = reinterpret_cast<GameModuleApiExport>(dlsym(handle, KESTRUNE_GAME_MODULE_EXPORT));
    if (api_export == nullptr) {
        ADD_FAILURE() << "no " << KESTRUNE_GAME_MODULE_EXPORT;
        return nullptr;
    }
    return api_export();
}

TEST(SyntheticModule, LoadsAndCallsThroughTheFunctionTable) {
    const GameModuleApi* api = open_synthetic_game();
    ASSERT_NE(api, nullptr);
    guestos::load_function_table(*api);
    test_support::TestRdram rdram;

    recomp_context ctx = test_support::fresh_context();
    ctx.r4 = sext(synthetic_game::kAddArgs);
    ctx.r5 = 40;
    ctx.r6 = 2;
    get_function(synthetic_game::kIndirectCall)(rdram.base(), &ctx);
    EXPECT_EQ(ctx.r2, 42u);

    // The first row of a section sits at the section's vram base.
    guestos::call_guest_function(rdram.base(), synthetic_game::kSection1First, sext(0x80300000u), 99);
    EXPECT_EQ(rdram.read32(synthetic_game::kMarkerWord), 100u);

    // A guest function that calls a shim by name.
    ctx = test_support::fresh_context();
    ctx.r4 = sext(0xB0001000u);
    get_function(synthetic_game::kToPhysical)(rdram.base(), &ctx);
    EXPECT_EQ(ctx.r2, 0x10001000u);
}

TEST(SyntheticModuleDeathTest, IndirectCallBetweenRowsFails) {
    const GameModuleApi* api = open_synthetic_game();
    ASSERT_NE(api, nullptr);
    guestos::load_function_table(*api);
    test_support::TestRdram rdram;
    recomp_context ctx = test_support::fresh_context();
    ctx.r4 = sext(synthetic_game::kAddArgs + 8);
    EXPECT_DEATH(get_function(synthetic_game::kIndirectCall)(rdram.base(), &ctx),
                 test_support::literal("FAIL: indirect call to unknown function 0x80001008\n"));
}

} // namespace
