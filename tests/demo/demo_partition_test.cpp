// The program's first-start steps on the demo ROM: the ROM check accepts it, the code
// analysis finds exactly the demo's functions, and the recompiler configuration is
// generated with the hooks of every fixed site.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/src/rom/rom_verify.h"
#include "gamemodule/code_analysis.h"
#include "gamemodule/partition_command.h"
#include "gamemodule/recomp_config.h"
#include "kestrune/build_config.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string and no
// error, so the checks in the callers have to catch it.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Checks the image against the demo's own digest, so it also works in a build that expects another
// ROM. A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the caller then goes on with whatever the image holds.
std::vector<uint8_t> verified_demo()
{
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(verify_rom(DEMO_ROM, image, error, DEMO_ROM_SHA256)) << error;
    return image;
}

// Function symbols of the demo's ELF file (readelf -sW) inside the code region.
std::set<uint32_t> elf_functions()
{
    std::set<uint32_t> out;
    std::istringstream lines(read_text(DEMO_SYMBOLS));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string num, value, size, type, bind, vis, ndx, name;
        // Titles and blank lines have fewer than eight fields and are dropped here. The column
        // heading has eight, but its type is not FUNC, so the next test drops it.
        if (!(f >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
        if (type != "FUNC" || ndx == "UND") continue;
        uint32_t addr = uint32_t(std::stoul(value, nullptr, 16));
        // The end address is excluded. Two symbols at one address count once, as they do in the
        // set of analysed starts.
        if (addr >= 0x80000400 && addr < 0x800780B0) out.insert(addr);
    }
    return out;
}

TEST(DemoPartition, TheDefaultBuildAcceptsTheDemoRom)
{
    // The verify_rom call below passes no digest, so it can accept the demo only when the build's
    // expected digest is the demo's.
    if (std::string(KESTRUNE_EXPECTED_ROM_SHA256) != DEMO_ROM_SHA256)
        GTEST_SKIP() << "this build accepts another ROM";
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(verify_rom(DEMO_ROM, image, error)) << error;
    EXPECT_EQ(image.size(), 12u << 20);
}

TEST(DemoPartition, AnalysisFindsExactlyTheDemosFunctions)
{
    std::vector<uint8_t> image = verified_demo();
    gamemodule::CodeAnalysis analysis = gamemodule::analyse_game_code(image);
    std::set<uint32_t> starts;
    for (const auto& f : analysis.functions) starts.insert(f.start);
    std::set<uint32_t> expected = elf_functions();
    // Stops before the comparison when the symbol listing is missing or was not parsed, so that
    // two empty sets cannot pass as equal.
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(starts, expected);
}

TEST(DemoPartition, GeneratesTheConfigurationWithEveryFixedHook)
{
    std::vector<uint8_t> image = verified_demo();
    gamemodule::RecompConfig config;
    std::string error;
    ASSERT_TRUE(gamemodule::generate_recomp_config(image, config, error)) << error;
    EXPECT_EQ(config.function_count, elf_functions().size());

    for (const char* row : {"{name=\"func_80000400\",vram=0x80000400,", "{name=\"osRecvMesg\",vram=0x80068F20,",
                            "{name=\"main_context_restore\",vram=0x80068C8C,",
                            "{name=\"func_800606D4\",vram=0x800606D4,size=0xDB0}"})
        EXPECT_NE(config.symbols_toml.find(row), std::string::npos) << row;
    // Fragments that end in 0x leave the address open: they show that the hook was generated, but
    // not for which address.
    for (const char* hook :
         {"kestrune_ws_frame_begin(rdram, ctx);", "kestrune_ws_floor(rdram, ctx);",
          "kestrune_ws_sprite_begin(rdram, ctx);", "kestrune_ws_sprite_end(rdram, ctx); KS_FORGET_FRAME();",
          "kestrune_ws_object(rdram, ctx->r4, 0x8005FFACu);", "kestrune_ws_player_cull(rdram, ctx, 0);",
          "kestrune_ws_player_cull(rdram, ctx, 1);", "kestrune_ws_player_cull(rdram, ctx, 2);",
          "kestrune_cheats_matchup(rdram, ctx);", "kestrune_note_save(rdram, ctx, 0x",
          "KS_AFTER_CALL_RESUMABLE(case 0x", "kestrune_safe_point(rdram, ctx, 0x800555B4u);"})
        EXPECT_NE(config.hooks_toml.find(hook), std::string::npos) << hook;
    // Searching on from p + 1 counts each occurrence once. Twelve is also the number of calls to
    // the sprite dispatcher that the ROM test finds.
    size_t callers = 0;
    for (size_t p = config.hooks_toml.find("kestrune_ws_caller("); p != std::string::npos;
         p = config.hooks_toml.find("kestrune_ws_caller(", p + 1))
        callers++;
    EXPECT_EQ(callers, 12u);
}

TEST(DemoPartition, PartitionCommandWritesBothFiles)
{
    // The process id keeps test runs that share the scratch folder apart.
    fs::path out = fs::path(DEMO_SCRATCH_DIR) / ("partition_" + std::to_string(getpid()));
    fs::create_directories(out);
    gamemodule::RomVerifier verifier{[](const fs::path& path, std::vector<uint8_t>& image, std::string& error) {
        return verify_rom(path, image, error, DEMO_ROM_SHA256);
    }};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = gamemodule::run_partition_command(DEMO_ROM, out.string(), verifier);
    std::string stdout_text = testing::internal::GetCapturedStdout();
    std::string stderr_text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << stderr_text;
    EXPECT_EQ(stdout_text, "partition: " + std::to_string(elf_functions().size()) + " functions\n");
    // rfind from position 0 can match only at the start of the text, so a result of 0 means the
    // file begins with these lines.
    EXPECT_EQ(read_text(out / "full.symbols.toml").rfind("[[section]]\nname=\"kestrune_image\"", 0), 0u);
    EXPECT_EQ(read_text(out / "full.hooks.toml").rfind("[patches]\nignored=[\"main_context_restore\"", 0), 0u);
    fs::remove_all(out);
}

}  // namespace
