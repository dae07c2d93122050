// GuestRecomp as the build runs it: one argument (full.toml), messages on standard error,
// exit code 1 for anything it cannot do, and the generated folder on success.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The code stays -1 unless the tool exits by itself, so a crash cannot pass for the exit code 1
// that refusals expect.
struct ToolRun {
    int exit_code = -1;
    std::string output;
};

ToolRun run_tool(const fs::path& config) {
    ToolRun r;
    // popen captures only standard output, so standard error is merged into it; the quotes keep a
    // path with spaces as one argument.
    const std::string cmd = std::string("'") + GUESTRECOMP_PATH + "' '" + config.string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
    // Comes after the pipe is read to its end, so the tool has been able to write all its
    // messages. The result is a wait status, not yet an exit code.
    const int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A ROM whose code section (at 0x80000400) holds the given words; functions as (vram, size).
class ToolFixture : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // The process id and the test name keep tests that run in parallel out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("guestrecomp_cli_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        // A parameterised test's name contains a slash, as in ExitWithCodeOneAndSayWhy/syscall, so
        // the path can have more than one new level.
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the tool reads it. The folder must already exist.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Writes the three inputs of a run: the ROM, the symbols file and full.toml. A second call in
    // the same test overwrites them but leaves the generated folder alone.
    void make(const std::vector<uint32_t>& words, const std::vector<std::pair<std::string, uint32_t>>& funcs,
              const std::string& patches = "") {
        // The first 0x1000 bytes are the header area, so the first code word lands at ROM offset
        // 0x1000, as the symbols file says.
        std::string rom(0x1000, '\0');
        // The first four bytes mark a big-endian image; offset 8 holds the entry address,
        // 0x80000400, where the first function starts.
        rom[0] = '\x80'; rom[1] = '\x37'; rom[2] = '\x12'; rom[3] = '\x40';
        rom[8] = '\x80'; rom[9] = 0; rom[10] = '\x04'; rom[11] = 0;
        for (uint32_t w : words)
            for (int i = 0; i < 4; i++) rom.push_back(static_cast<char>(w >> (24 - 8 * i)));
        write("rom.z64", rom);
        std::ostringstream sym;
        // std::hex stays in force on the stream, so the addresses and sizes written below are
        // hexadecimal too and need only their 0x prefix.
        sym << "[[section]]\nname=\"t\"\nrom=0x1000\nvram=0x80000400\nsize=0x" << std::hex << words.size() * 4
            << "\nfunctions=[\n";
        // Functions follow one another without gaps from the start of the section, so their sizes
        // should add up to four bytes per word.
        uint32_t at = 0x80000400;
        for (size_t i = 0; i < funcs.size(); i++) {
            sym << "{name=\"" << funcs[i].first << "\",vram=0x" << at << ",size=0x" << funcs[i].second << "}"
                << (i + 1 < funcs.size() ? ",\n" : "\n");
            at += funcs[i].second;
        }
        sym << "]\n";
        write("full.symbols.toml", sym.str());
        // The patches text goes last because it opens TOML tables of its own; keys written after
        // it would fall into those tables.
        write("full.toml", "[input]\nsymbols_file_path='" + (dir / "full.symbols.toml").string() +
                               "'\nrom_file_path='rom.z64'\noutput_func_path='generated'\n"
                               "recomp_include='#include \"kestrune_full.h\"'\n\n" + patches);
    }
};

// Hand-encoded instructions. JR_RA needs a word after it for its delay slot, usually NOP.
constexpr uint32_t JR_RA = 0x03E00008, NOP = 0, ADDIU_V0_V0_1 = 0x24420001;

TEST_F(ToolFixture, WritesChunkedSourcesHeaderAndTablesAndRemovesStaleChunks) {
    // func_80000400: jal func_80000410; nop; jr ra; nop. func_80000410: addiu v0,v0,1; jr ra; nop; nop.
    make({0x0C000104, NOP, JR_RA, NOP, ADDIU_V0_V0_1, JR_RA, NOP, NOP},
         {{"func_80000400", 0x10}, {"func_80000410", 0x10}},
         "[patches]\nignored=[]\n\n[[patches.hook]]\nfunc=\"func_80000400\"\nbefore_vram=0x80000408\ntext=\"KS_FORGET_FRAME();\"\n");
    // A leftover chunk with a number that this small program does not reach, so it can only
    // disappear by being deleted, not by being overwritten.
    fs::create_directories(dir / "generated");
    write("generated/funcs_7.c", "stale");
    const ToolRun r = run_tool(dir / "full.toml");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "generated/funcs_0.c"));
    EXPECT_FALSE(fs::exists(dir / "generated/funcs_7.c"));
    EXPECT_TRUE(fs::exists(dir / "generated/funcs.h"));
    std::ifstream tables(dir / "generated/game_tables.h");
    std::stringstream t;
    t << tables.rdbuf();
    EXPECT_NE(t.str().find("{func_80000410, 0x10, 0}"), std::string::npos) << t.str();
    EXPECT_NE(t.str().find("#define KESTRUNE_GAME_ENTRY func_80000400"), std::string::npos);
    std::ifstream src(dir / "generated/funcs_0.c");
    std::stringstream s;
    s << src.rdbuf();
    const std::string code = s.str();
    // rfind with position 0 tests for a prefix: the configured include has to be the very first
    // line.
    EXPECT_EQ(code.rfind("#include \"kestrune_full.h\"\n", 0), 0u);
    // The hook is set before 0x80000408, the return, while the call is at 0x80000400. A call that
    // is not found gives npos, the largest position, so the comparison below fails then as well.
    const size_t hook = code.find("KS_FORGET_FRAME();"), call = code.find("func_80000410(rdram, ctx);");
    ASSERT_NE(hook, std::string::npos);
    EXPECT_LT(call, hook);  // the hook is before the return, after the call
}

// what becomes part of the test's name, so it may hold only letters, digits and underscores. Each
// message part must occur somewhere in the output, in no set order.
struct Refusal {
    const char* what;
    std::vector<uint32_t> words;
    std::string patches;
    std::vector<std::string> message_parts;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class Refusals : public ToolFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ExitWithCodeOneAndSayWhy) {
    const Refusal& c = GetParam();
    // One function covers all the words, so a branch target past the last word is outside every
    // function.
    make(c.words, {{"func_80000400", static_cast<uint32_t>(c.words.size() * 4)}}, c.patches);
    const ToolRun r = run_tool(dir / "full.toml");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    for (const std::string& part : c.message_parts) EXPECT_NE(r.output.find(part), std::string::npos) << r.output;
    // A refused program must not leave a chunk behind that a build could pick up.
    EXPECT_FALSE(fs::exists(dir / "generated/funcs_0.c"));
}

// Branch offsets count words from the delay slot. In branch_outside, 0x80000404 + 0x10 * 4 is
// 0x80000444, past the function's end at 0x80000410. In branch_in_slot both branches lead to
// 0x8000040C, inside the function, so only the position of the second one is refused.
INSTANTIATE_TEST_SUITE_P(
    Kit, Refusals,
    ::testing::Values(
        Refusal{"syscall", {ADDIU_V0_V0_1, 0x0000000C, JR_RA, NOP}, "", {"0x80000404", "0x0000000C", "SYSCALL"}},
        Refusal{"ll", {0xC0820000, JR_RA, NOP}, "", {"0x80000400", "LL"}},
        Refusal{"cop0_count", {0x40024800, JR_RA, NOP}, "", {"0x80000400", "coprocessor 0"}},
        Refusal{"branch_outside", {0x10000010, NOP, JR_RA, NOP}, "", {"0x80000400", "outside the function"}},
        Refusal{"branch_in_slot", {0x10000002, 0x10000001, NOP, JR_RA, NOP}, "", {"0x80000404", "delay slot"}},
        Refusal{"unknown_hook_function", {JR_RA, NOP},
                "[[patches.hook]]\nfunc=\"func_DEADBEEF\"\nbefore_vram=0x80000400\ntext=\"x();\"\n",
                {"unknown function func_DEADBEEF"}},
        Refusal{"hook_outside_function", {JR_RA, NOP},
                "[[patches.hook]]\nfunc=\"func_80000400\"\nbefore_vram=0x80000500\ntext=\"x();\"\n",
                {"0x80000500", "outside its function"}},
        Refusal{"runs_off_the_end", {ADDIU_V0_V0_1}, "", {"past the end"}},
        Refusal{"bad_toml", {JR_RA, NOP}, "[[patches.hook]\n", {"full.toml"}}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.what); });

// A jal holds its target divided by 4: 0x0C000104 calls 0x80000410, osGetCount, and 0x0C000106
// calls 0x80000418, __osGetSR.
TEST_F(ToolFixture, CallToALibultraInternalIsRefusedAndShimsAreCalledByTheirExport) {
    // func_80000400 calls osGetCount (a shim) and __osGetSR (no export).
    make({0x0C000104, NOP, 0x0C000106, NOP, JR_RA, NOP, JR_RA, NOP},
         {{"func_80000400", 0x10}, {"osGetCount", 0x8}, {"__osGetSR", 0x8}});
    ToolRun r = run_tool(dir / "full.toml");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("__osGetSR"), std::string::npos) << r.output;

    // The shim's body now begins with 0x0000000C, the same word that the syscall case above has
    // refused.
    make({0x0C000104, NOP, JR_RA, NOP, 0x0000000C, JR_RA, NOP, NOP},
         {{"func_80000400", 0x10}, {"osGetCount", 0x10}});
    r = run_tool(dir / "full.toml");
    ASSERT_EQ(r.exit_code, 0) << r.output;  // the shim's own body (a SYSCALL) is never translated
    std::ifstream src(dir / "generated/funcs_0.c");
    std::stringstream s;
    s << src.rdbuf();
    EXPECT_NE(s.str().find("osGetCount_recomp(rdram, ctx);"), std::string::npos);
}

// 0x14800003 branches to 0x80000404 + 3 * 4 = 0x80000410. That is outside its function, like
// branch_outside, but accepted because another function starts exactly there.
TEST_F(ToolFixture, BranchToAnotherFunctionsStartIsATailCall) {
    // func_80000400: bnez a0, func_80000410; nop; jr ra; nop. func_80000410: jr ra; nop.
    make({0x14800003, NOP, JR_RA, NOP, JR_RA, NOP}, {{"func_80000400", 0x10}, {"func_80000410", 0x8}});
    const ToolRun r = run_tool(dir / "full.toml");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::ifstream src(dir / "generated/funcs_0.c");
    std::stringstream s;
    s << src.rdbuf();
    // The return belongs to the expected text: without it, a taken branch would go on into the
    // code after the branch once the callee is done.
    EXPECT_NE(s.str().find("if (br_) { func_80000410(rdram, ctx); return; }"), std::string::npos) << s.str();
}

// The hooks may also come from a separate file (full.hooks.toml, as --partition writes it).
TEST_F(ToolFixture, ReadsHooksAndIgnoredNamesFromAHooksFile) {
    make({0x0C000104, NOP, JR_RA, NOP, JR_RA, NOP, NOP, NOP}, {{"func_80000400", 0x10}, {"main_stack_enter", 0x10}});
    write("full.hooks.toml",
          "[patches]\nignored=[\"main_context_restore\",\"main_stack_enter\"]\n\n"
          "[[patches.hook]]\nfunc=\"func_80000400\"\nbefore_vram=0x80000408\ntext=\"KS_AFTER_CALL();\"\n");
    std::string config;
    {
        // The inner scope closes this stream before full.toml is written again.
        std::ifstream in(dir / "full.toml");
        std::stringstream ss;
        ss << in.rdbuf();
        config = ss.str();
    }
    // Inserting in front of an existing [input] key puts the new key in that table.
    config.insert(config.find("output_func_path"), "hooks_file_path='full.hooks.toml'\n");
    write("full.toml", config);
    const ToolRun r = run_tool(dir / "full.toml");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::ifstream src(dir / "generated/funcs_0.c");
    std::stringstream s;
    s << src.rdbuf();
    // The text includes the line break and indentation, so nothing may stand between the call and
    // its hook.
    EXPECT_NE(s.str().find("main_stack_enter(rdram, ctx);\n    KS_AFTER_CALL();"), std::string::npos) << s.str();
    // An ignored function can still be called, but no body is generated for it.
    EXPECT_EQ(s.str().find("void main_stack_enter(uint8_t* rdram, recomp_context* ctx) {"), std::string::npos);
}

TEST_F(ToolFixture, MissingConfigurationFailsWithItsPath) {
    const ToolRun r = run_tool(dir / "absent.toml");
    // Exactly 1 also shows that the tool ended by itself, since a signal would give -1.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("absent.toml"), std::string::npos) << r.output;
}

}  // namespace
