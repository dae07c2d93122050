/*
 * Checks the table that turns guest addresses into host functions for indirect calls. Each test
 * builds sections of rows, loads them with load_function_table and looks addresses up through
 * get_function. The two share state held by the runtime, not by the tests, so a lookup answers
 * from the latest load. A row's address is its section's base plus its offset, and a lookup that
 * finds no row must end the process with a FAIL line.
 */
#include <gtest/gtest.h>

#include "guestos/src/function_table.h"
#include "runtime/src/guest_interface.h"
#include "tests/support/death_text.h"

namespace {

// The bodies are empty because the tests compare only the function pointers and never call them.
void fa(uint8_t*, recomp_context*) {}
void fb(uint8_t*, recomp_context*) {}
void fc(uint8_t*, recomp_context*) {}

// The sections are passed on by pointer, so the caller's arrays must live at least until the load
// is done. Fields not set here stay zero.
GameModuleApi api_with(const GameModuleSection* sections, uint64_t count) {
    GameModuleApi api{};
    api.sections = sections;
    api.section_count = count;
    return api;
}

TEST(FunctionTable, ResolvesSectionBasePlusRowOffsetAndRejectsAddressesBetweenRows) {
    const GameModuleFunction rows0[] = {{fa, 0x0, 0}, {fb, 0x40, 0}};
    const GameModuleFunction rows1[] = {{fc, 0x10, 0}};
    const GameModuleSection sections[] = {
        {0, 0x80001000u, 0, 0, rows0, 2, {}},
        {0, 0x80200000u, 0, 1, rows1, 1, {}},
    };
    guestos::load_function_table(api_with(sections, 2));
    EXPECT_EQ(get_function(0x80001000u), &fa);
    EXPECT_EQ(get_function(0x80001040u), &fb);
    EXPECT_EQ(get_function(0x80200010u), &fc);
    EXPECT_EQ(guestos::function_table_size(), 3u);
    // 0x80001020 lies between the rows at 0x80001000 and 0x80001040; a lookup must match exactly,
    // not fall back to the row below.
    EXPECT_DEATH(get_function(0x80001020u), test_support::literal("FAIL: indirect call to unknown function 0x80001020\n"));
    // A section's base is not an entry in itself: the only row here starts at offset 0x10.
    EXPECT_DEATH(get_function(0x80200000u), test_support::literal("FAIL: indirect call to unknown function 0x80200000\n"));
}

TEST(FunctionTable, LaterRowWithTheSameAddressWins) {
    const GameModuleFunction rows0[] = {{fa, 0x20, 0}};
    const GameModuleFunction rows1[] = {{fb, 0x0, 0}};
    const GameModuleSection sections[] = {
        {0, 0x80001000u, 0, 0, rows0, 1, {}},
        {0, 0x80001020u, 0, 1, rows1, 1, {}},
    };
    guestos::load_function_table(api_with(sections, 2));
    EXPECT_EQ(get_function(0x80001020u), &fb);
    // Both rows come to 0x80001020 (0x80001000 + 0x20 and 0x80001020 + 0), so they must share one
    // entry.
    EXPECT_EQ(guestos::function_table_size(), 1u);
}

TEST(FunctionTable, AddressSumWrapsAt32Bits) {
    const GameModuleFunction rows[] = {{fa, 0x30, 0}};
    // 0xFFFFFFF0 + 0x30 is 0x100000020, which leaves 0x00000020 in 32 bits.
    const GameModuleSection sections[] = {{0, 0xFFFFFFF0u, 0, 0, rows, 1, {}}};
    guestos::load_function_table(api_with(sections, 1));
    EXPECT_EQ(get_function(0x00000020u), &fa);
}

TEST(FunctionTable, RowsWithoutHostFunctionStayUnknown) {
    const GameModuleFunction rows[] = {{nullptr, 0x0, 0}, {fa, 0x4, 0}};
    // The second section claims five rows but has a null row pointer, so the load must skip it
    // without reading any.
    const GameModuleSection sections[] = {{0, 0x80001000u, 0, 0, rows, 2, {}}, {0, 0x80002000u, 0, 1, nullptr, 5, {}}};
    guestos::load_function_table(api_with(sections, 2));
    EXPECT_EQ(get_function(0x80001004u), &fa);
    EXPECT_DEATH(get_function(0x80001000u), test_support::literal("FAIL: indirect call to unknown function 0x80001000\n"));
}

TEST(FunctionTable, ManyFunctionsAllResolveAfterReload) {
    static std::vector<GameModuleFunction> rows;
    rows.clear();
    void (*funcs[3])(uint8_t*, recomp_context*) = {fa, fb, fc};
    for (uint32_t i = 0; i < 5000; ++i) {
        rows.push_back({funcs[i % 3], i * 4, 0});
    }
    const GameModuleSection sections[] = {{0, 0x80000400u, 0, 0, rows.data(), rows.size(), {}}};
    guestos::load_function_table(api_with(sections, 1));
    // Loading the same rows twice must still leave 5000 entries, not 10000.
    guestos::load_function_table(api_with(sections, 1));
    EXPECT_EQ(guestos::function_table_size(), 5000u);
    for (uint32_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(get_function(0x80000400u + i * 4), funcs[i % 3]) << i;
    }
}

} // namespace
