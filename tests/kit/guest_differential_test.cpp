// The fixtures' MIPS programs, run by qemu at build time, and the game modules recompiled
// from the same programs: both must print the same lines.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/kit/guest_harness.h"

namespace {

struct Fixture {
    std::string name;   // the program and its optimisation level
    bool float_mode_64;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

std::string dir_of(const std::string& name) { return std::string(KIT_FIXTURE_DIR) + "/" + name; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class Differential : public ::testing::TestWithParam<Fixture> {};

TEST_P(Differential, RecompiledOutputMatchesQemu) {
    const Fixture& f = GetParam();
    const std::string dir = dir_of(f.name);
    const std::string expected = kit_test::read_file(dir + "/expected.txt");
    ASSERT_GT(expected.size(), 100u) << "the qemu reference run printed almost nothing";
    kit_test::GuestRunResult run =
        kit_test::run_guest_module(dir + "/" + f.name + ".so", dir + "/rom.z64", f.float_mode_64);
    ASSERT_TRUE(run.loaded) << run.error;
    const auto want = lines_of(expected), got = lines_of(run.output);
    for (size_t i = 0; i < want.size() && i < got.size(); i++)
        ASSERT_EQ(want[i], got[i]) << "first difference at output line " << i + 1;
    EXPECT_EQ(want.size(), got.size());
}

std::vector<Fixture> all_fixtures() {
    std::vector<Fixture> out;
    for (const char* opt : {"O0", "O2", "Os"})
        for (auto [name, fr] : {std::pair{"integer", false}, {"float_o32", false}, {"float_n32", true},
                                {"doubleword", true}, {"branches", false}, {"machine_state", false}})
            out.push_back({std::string(name) + "_" + opt, fr});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Kit, Differential, ::testing::ValuesIn(all_fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& i) { return i.param.name; });

// Hooks go before their instruction: at a function's start they run on every call, in a
// branch-likely's delay slot only when the branch is taken, and before a loop's backward
// branch on every iteration. Without its hook lines the output is the qemu output.
TEST(GuestHooks, RunBeforeTheirInstructionOnlyWhenItRuns) {
    const std::string dir = dir_of("hooks");
    kit_test::GuestRunResult run = kit_test::run_guest_module(dir + "/hooks.so", dir + "/rom.z64", false);
    ASSERT_TRUE(run.loaded) << run.error;
    std::string plain;
    int at_entry = 0, in_slot = 0, in_loop = 0;
    for (const std::string& l : lines_of(run.output)) {
        if (l.rfind("hook ", 0) != 0) { plain += l + "\n"; continue; }
        if (l.rfind("hook 1 ", 0) == 0) at_entry++;
        if (l.rfind("hook 2 ", 0) == 0) in_slot++;
        if (l.rfind("hook 3 ", 0) == 0) in_loop++;
    }
    EXPECT_EQ(plain, kit_test::read_file(dir + "/expected.txt"));
    EXPECT_EQ(at_entry, 36);   // likely_eq is called for 6 x 6 pairs
    EXPECT_EQ(in_slot, 6);     // its branch is taken for the 6 equal pairs
    EXPECT_EQ(in_loop, 1 + 2 + 3 + 4 + 1000);  // loop_likely(0..4) and (1000)
}

// A jump table's cases come from the table in the ROM; a register value outside them (here
// an index past the table's end, which the guest code does not check) ends the game with
// the switch_error report instead of jumping anywhere.
TEST(GuestJumpTables, InRangeIndexesTakeTheirCaseAndOthersReportTheSwitch) {
    const std::string dir = dir_of("branches_O2");
    EXPECT_EQ(kit_test::call_guest_function(dir, "branches_O2", "fx_table_jump", 1), 22u);
    EXPECT_DEATH(kit_test::call_guest_function(dir, "branches_O2", "fx_table_jump", 3),
                 "FAIL: switch-case out of bounds in fx_table_jump at 0x[0-9A-F]{8} \\(table 0x[0-9A-F]{8}\\)");
}

}  // namespace
