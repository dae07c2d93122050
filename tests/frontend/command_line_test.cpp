/*
 * Checks the two passes over the command line and the helpers for press ranges and pad order. The
 * first pass looks for a command that does one job, such as --version, and returns it with its
 * arguments; the second turns the words into run options and extras, or stops with an error text.
 * Scripted input and dump values go through parsers that the caller supplies, and the fakes here
 * note their calls in one shared list. parse empties that list first, so a test must look at it
 * before parsing again. Some tests start the real program to check its output and exit status.
 */
#include "frontend/src/startup/command_line.h"
#include "platform/child_process.h"
#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Puts the program name in front, since both passes expect the words as main receives them.
std::vector<std::string> line(std::initializer_list<std::string> rest) {
    std::vector<std::string> words{"kestrune"};
    words.insert(words.end(), rest);
    return words;
}

// ---------------------------------------------------------------- first pass

struct FirstPassCase {
    std::vector<std::string> words;
    // Empty when the words hold no complete one-job command.
    std::optional<OneJobKind> kind;
    std::vector<std::string> arguments;
};

// The first match wins, and spelling is exact, so --VERSION is not found. --prepare takes the next
// word whatever it looks like, while the update commands take it only if it does not start with a
// dash and otherwise give an empty argument. --partition needs two words after it; with one it is
// not found here and is left to the second pass.
TEST(CommandLineFirstPass, FindsTheFirstOneJobCommandWithItsArguments) {
    const std::vector<FirstPassCase> cases = {
        {line({}), std::nullopt, {}},
        {line({"--msaa", "4", "rom.z64"}), std::nullopt, {}},
        {line({"--version"}), OneJobKind::version, {}},
        {line({"--msaa", "4", "--fullscreen", "--version"}), OneJobKind::version, {}},
        {line({"--prepare", "--version"}), OneJobKind::prepare, {"--version"}},
        {line({"--prepare"}), OneJobKind::prepare, {""}},
        {line({"--partition", "rom.z64"}), std::nullopt, {}},
        {line({"--partition", "rom.z64", "out"}), OneJobKind::partition, {"rom.z64", "out"}},
        {line({"--partition", "rom.z64", "--version"}), OneJobKind::partition, {"rom.z64", "--version"}},
        {line({"--partition", "x", "--check-update"}), OneJobKind::partition, {"x", "--check-update"}},
        {line({"--partition", "x"}), std::nullopt, {}},
        {line({"--check-update"}), OneJobKind::check_update, {""}},
        {line({"--check-update", "--background"}), OneJobKind::check_update, {""}},
        {line({"--check-update", "owner/repo", "--version"}), OneJobKind::check_update, {"owner/repo"}},
        {line({"--install-update", "owner/repo"}), OneJobKind::install_update, {"owner/repo"}},
        {line({"--install-update", "-x"}), OneJobKind::install_update, {""}},
        {line({"--VERSION", "-version"}), std::nullopt, {}},
        {line({"--fullscreen", "--help", "--version"}), OneJobKind::help, {}},
    };
    for (const FirstPassCase& c : cases) {
        std::string shown;
        for (const auto& w : c.words) shown += w + " ";
        SCOPED_TRACE(shown);
        const std::optional<OneJobCommand> command = find_one_job_command(c.words);
        // Has to stop the test on a mismatch, because the lines below read both values.
        ASSERT_EQ(command.has_value(), c.kind.has_value());
        if (!command) continue;
        EXPECT_EQ(command->kind, *c.kind);
        EXPECT_EQ(command->arguments, c.arguments);
    }
}

// Runs the built program, so it also covers the way from the first pass to the job itself.
TEST(CommandLineFirstPass, VersionPrintsOneLineAndPrepareTakesTheNextWordAsItsRom) {
    std::string error;
    auto version = platform::run_program_for_output(KESTRUNE_PROGRAM_PATH, {"--fullscreen", "--version", "rom.z64"}, error);
    ASSERT_TRUE(version) << error;
    EXPECT_EQ(version->exit_status, 0);
    EXPECT_EQ(version->output, "kestrune runtime 0.1.2 (game module API 1)\n");

    // Here "--version" is the path of the ROM to prepare. It is not a usable ROM, so the job
    // starts, reports wrong input and ends with status 2 instead of printing the version.
    auto prepare = platform::run_program_for_output(KESTRUNE_PROGRAM_PATH, {"--prepare", "--version"}, error);
    ASSERT_TRUE(prepare) << error;
    EXPECT_EQ(prepare->exit_status, 2);
    EXPECT_EQ(prepare->output.rfind("progress 0.01 Checking your ROM\nwrong-input game ", 0), 0u) << prepare->output;
}

// ---------------------------------------------------------------- second pass

// Stand-ins for the scripted-input and dump parsers: they record what they were given.
struct Recorded {
    std::vector<std::string> calls;
};
// Shared by the file because the parser signatures have no place for a test's own state.
Recorded recorded;

// 0 stands for an unknown button. Names are case-sensitive, so "A" gives 0x8000 and "a" gives 0.
uint32_t fake_mask(const std::string& name) { return name == "A" ? 0x8000 : name == "START" ? 0x1000 : 0; }
// Receives the time as text and the button already turned into a mask. It refuses just the time
// "m64", so that one case can reach the error for a bad time. The unit is 0 for seconds, 1 for
// frames and 2 for polls.
bool fake_n64(const std::string& time, int unit, uint32_t mask) {
    recorded.calls.push_back("n64 " + time + " unit" + std::to_string(unit) + " mask" + std::to_string(mask));
    return time != "m64";
}
// Unlike the N64 parser, this one gets the item whole, button name included, and accepts it if it
// holds a colon.
bool fake_host(const std::string& item, int unit, bool is_pad) {
    recorded.calls.push_back(std::string(is_pad ? "pad " : "key ") + item + " unit" + std::to_string(unit));
    return item.find(':') != std::string::npos;
}
// Gets the value unsplit too, so a path with further colons, such as c:\x\y.bin, arrives complete.
bool fake_dump(bool display_list, const std::string& value) {
    recorded.calls.push_back(std::string(display_list ? "dl " : "ram ") + value);
    return value.find(':') != std::string::npos;
}
const ScriptedOptionParsers fakes{fake_mask, fake_n64, fake_host, fake_dump};

struct Parsed {
    RunOptions o;
    CommandLineExtras x;
    bool ok = false;
    std::string error;
};

// Clearing the list first means it describes this parse alone. Tests can pass an empty set of
// parsers in place of the fakes.
Parsed parse(const std::vector<std::string>& words, const ScriptedOptionParsers& parsers = fakes) {
    Parsed p;
    recorded.calls.clear();
    p.ok = parse_run_options(words, p.o, p.x, parsers, p.error);
    return p;
}

struct OptionCase {
    std::vector<std::string> words;
    // Looks at the whole result, so a case can check several fields, or that a field was left
    // alone.
    std::function<void(const Parsed&)> check;
};

TEST(CommandLineSecondPass, EveryOptionSetsItsValue) {
    const RunOptions defaults;
    const std::vector<OptionCase> cases = {
        {line({}), [&](const Parsed& p) {
             EXPECT_EQ(p.o.aspect_mode, 0);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0);
             EXPECT_EQ(p.o.refresh_mode, 0);
             EXPECT_EQ(p.o.refresh_hz, 120);
             // -1 stays until the option is given a value it knows: "--upscale-2d original" makes
             // it 0, while "--upscale-2d on" leaves it at -1.
             EXPECT_EQ(p.o.upscale_2d, -1);
             EXPECT_EQ(p.o.three_point, -1);
             EXPECT_EQ(p.o.pad1_present, 1);
             EXPECT_EQ(p.o.keyboard_enabled, 1);
             EXPECT_EQ(p.o.master_volume, 100);
             EXPECT_EQ(p.x.virtual_pads, 0);
             EXPECT_EQ(p.x.rom_path, "");
         }},
        {line({"--no-controller"}), [](const Parsed& p) { EXPECT_EQ(p.o.pad1_present, 0); }},
        {line({"--sample", "5"}), [](const Parsed& p) { EXPECT_EQ(p.x.sample_seconds, 5); }},
        {line({"--wav", "out.wav"}), [](const Parsed& p) { EXPECT_EQ(p.x.wav_path, "out.wav"); }},
        {line({"--input-trace"}), [](const Parsed& p) { EXPECT_TRUE(p.x.input_trace); }},
        {line({"--perf", "perf.csv"}), [](const Parsed& p) { EXPECT_EQ(p.x.perf_path, "perf.csv"); }},
        {line({"--profile-gfx", "g.csv"}), [](const Parsed& p) { EXPECT_EQ(p.x.profile_gfx_path, "g.csv"); }},
        {line({"--virtual-pad"}), [](const Parsed& p) { EXPECT_EQ(p.x.virtual_pads, 1); }},
        {line({"--virtual-pad", "3"}), [](const Parsed& p) { EXPECT_EQ(p.x.virtual_pads, 3); }},
        {line({"--virtual-pad", "9"}), [](const Parsed& p) { EXPECT_EQ(p.x.virtual_pads, 4); }},
        {line({"--virtual-pad", "0"}), [](const Parsed& p) { EXPECT_EQ(p.x.virtual_pads, 1); }},
        {line({"--virtual-pad", "x"}), [](const Parsed& p) {
             // The count is optional. "x" is no number, so it is not used up as the value: the
             // count becomes 1 and the word is read as the ROM path. Numbers are brought into the
             // range 1 to 4, so 9 gives 4 and 0 gives 1.
             EXPECT_EQ(p.x.virtual_pads, 1);
             EXPECT_EQ(p.x.rom_path, "x");
         }},
        {line({"--keyboard-player", "3"}), [](const Parsed& p) { EXPECT_EQ(p.x.keyboard_player, 3); }},
        {line({"--controllers", "4"}), [](const Parsed& p) { EXPECT_EQ(p.x.controllers, 4); }},
        {line({"--pad-order", "2143"}), [](const Parsed& p) { EXPECT_EQ(p.x.pad_order, "2143"); }},
        {line({"--no-keyboard"}), [](const Parsed& p) { EXPECT_EQ(p.o.keyboard_enabled, 0); }},
        {line({"--cheat", "big_head", "--cheat", "fast", "--cheat", "big_head"}), [](const Parsed& p) {
             // The option can be repeated, and a name given twice is kept once.
             EXPECT_EQ(p.x.cheats, (std::set<std::string>{"big_head", "fast"}));
         }},
        {line({"--launcher", "--no-launcher", "--console"}), [](const Parsed& p) {
             // Options that contradict each other are both recorded; parsing doesn't choose
             // between them.
             EXPECT_TRUE(p.x.launcher);
             EXPECT_TRUE(p.x.no_launcher);
             EXPECT_TRUE(p.x.console);
         }},
        {line({"--aspect", "expand"}), [](const Parsed& p) { EXPECT_EQ(p.o.aspect_mode, 1); }},
        {line({"--aspect", "original"}), [](const Parsed& p) {
             // "original" keeps mode 0 and "expand" sets mode 1; an explicit ratio sets mode 2 and
             // is the one form that changes the ratio.
             EXPECT_EQ(p.o.aspect_mode, 0);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0);
         }},
        {line({"--aspect", "16:10"}), [](const Parsed& p) {
             // W:H is divided, so 16:10 gives 1.6. A plain number such as 1.5 is taken as the
             // ratio itself.
             EXPECT_EQ(p.o.aspect_mode, 2);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 1.6);
         }},
        {line({"--aspect", "1.5"}), [](const Parsed& p) {
             EXPECT_EQ(p.o.aspect_mode, 2);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 1.5);
         }},
        // A zero height or no number at all would make an infinite or zero ratio.
        {line({"--aspect", "16:0"}), [](const Parsed& p) {
             // The mode still changes to 2; just the ratio falls back to 16:9.
             EXPECT_EQ(p.o.aspect_mode, 2);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0);
         }},
        {line({"--aspect", "wide"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0); }},
        {line({"--aspect", "0:5"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0); }},
        {line({"--aspect", "-4:3"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0); }},
        {line({"--aspect", "nan"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0); }},
        {line({"--widescreen", "1e999"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0); }},
        {line({"--refresh", "display"}), [](const Parsed& p) { EXPECT_EQ(p.o.refresh_mode, 1); }},
        {line({"--refresh", "original"}), [](const Parsed& p) { EXPECT_EQ(p.o.refresh_mode, 0); }},
        {line({"--refresh", "144"}), [](const Parsed& p) {
             // A number selects mode 2 and is stored as the rate. "display" selects mode 1 and
             // "original" mode 0. The ends of the range, 10 and 1000, are accepted.
             EXPECT_EQ(p.o.refresh_mode, 2);
             EXPECT_EQ(p.o.refresh_hz, 144);
         }},
        {line({"--refresh", "10"}), [](const Parsed& p) { EXPECT_EQ(p.o.refresh_hz, 10); }},
        {line({"--refresh", "1000"}), [](const Parsed& p) { EXPECT_EQ(p.o.refresh_hz, 1000); }},
        {line({"--widescreen"}), [](const Parsed& p) {
             // The ratio after --widescreen is optional and 16:9 is used without it. A following
             // word that is no ratio, such as game.z64, is left to become the ROM path.
             EXPECT_EQ(p.o.widescreen, 1);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0);
         }},
        {line({"--widescreen", "21:9"}), [](const Parsed& p) {
             EXPECT_EQ(p.o.widescreen, 1);
             // --widescreen shares the ratio field with --aspect but leaves the aspect mode as it
             // was.
             EXPECT_EQ(p.o.aspect_mode, 0);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 21.0 / 9.0);
         }},
        {line({"--aspect", "1.5", "--widescreen"}), [](const Parsed& p) {
             // Options take effect from left to right: --aspect sets mode 2 and 1.5, then the bare
             // --widescreen puts the ratio back to 16:9 and does not touch the mode.
             EXPECT_EQ(p.o.aspect_mode, 2);
             EXPECT_DOUBLE_EQ(p.o.aspect_ratio, 16.0 / 9.0);
         }},
        {line({"--widescreen", "game.z64"}), [](const Parsed& p) { EXPECT_EQ(p.x.rom_path, "game.z64"); }},
        {line({"--msaa", "4"}), [](const Parsed& p) { EXPECT_EQ(p.o.msaa, 4); }},
        {line({"--msaa", "0"}), [](const Parsed& p) { EXPECT_EQ(p.o.msaa, 0); }},
        {line({"--msaa", "8"}), [](const Parsed& p) { EXPECT_EQ(p.o.msaa, 8); }},
        {line({"--pak-dir", "/tmp/paks"}), [](const Parsed& p) { EXPECT_EQ(p.x.pak_dir, "/tmp/paks"); }},
        {line({"--upscale-2d", "original"}), [](const Parsed& p) { EXPECT_EQ(p.o.upscale_2d, 0); }},
        {line({"--upscale-2d", "scaled"}), [](const Parsed& p) { EXPECT_EQ(p.o.upscale_2d, 1); }},
        {line({"--upscale-2d", "all"}), [](const Parsed& p) { EXPECT_EQ(p.o.upscale_2d, 2); }},
        {line({"--upscale-2d", "on"}), [](const Parsed& p) { EXPECT_EQ(p.o.upscale_2d, -1); }},
        {line({"--three-point", "off"}), [](const Parsed& p) { EXPECT_EQ(p.o.three_point, 0); }},
        {line({"--three-point", "no"}), [](const Parsed& p) { EXPECT_EQ(p.o.three_point, 1); }},
        {line({"--render-gpu", "llvmpipe"}), [](const Parsed& p) { EXPECT_EQ(p.x.render_gpu, "llvmpipe"); }},
        {line({"--developer-mode"}), [](const Parsed& p) { EXPECT_EQ(p.o.developer_mode, 1); }},
        {line({"--present-blocking", "--dl-check", "--dl-delay-ms", "7"}), [](const Parsed& p) {
             EXPECT_EQ(p.o.present_blocking, 1);
             EXPECT_EQ(p.o.dl_check, 1);
             EXPECT_EQ(p.o.dl_delay_ms, 7);
         }},
        {line({"--graphics-api", "vulkan"}), [](const Parsed& p) {
             EXPECT_EQ(p.o.use_vulkan, 1);
             // Records that the user named an API, which use_vulkan alone can't tell: its 0 for
             // d3d12 looks the same as an option left at 0.
             EXPECT_TRUE(p.x.graphics_api_given);
         }},
        {line({"--graphics-api", "d3d12"}), [](const Parsed& p) {
             EXPECT_EQ(p.o.use_vulkan, 0);
             EXPECT_TRUE(p.x.graphics_api_given);
         }},
        {line({"--resolution", "3"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.resolution_scale, 3.0); }},
        {line({"--resolution", "2.5"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.resolution_scale, 2.5); }},
        {line({"--resolution", "0"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.resolution_scale, 0.0); }},
        {line({"--resolution", "32"}), [](const Parsed& p) { EXPECT_DOUBLE_EQ(p.o.resolution_scale, 32.0); }},
        {line({"--fullscreen", "--windowed", "--background", "--focus"}), [](const Parsed& p) {
             // As with the launcher options, opposites such as --fullscreen and --windowed are
             // both kept.
             EXPECT_TRUE(p.x.fullscreen);
             EXPECT_TRUE(p.x.windowed);
             EXPECT_TRUE(p.x.background);
             EXPECT_TRUE(p.x.focus);
         }},
        // Bare words: the last one is the ROM.
        {line({"a.z64", "b.z64"}), [](const Parsed& p) { EXPECT_EQ(p.x.rom_path, "b.z64"); }},
        {line({"-x.z64"}), [](const Parsed& p) { EXPECT_EQ(p.x.rom_path, "-x.z64"); }},
    };
    for (const OptionCase& c : cases) {
        std::string shown;
        // Starts at 1 to leave the program name out of the trace.
        for (size_t i = 1; i < c.words.size(); ++i) shown += c.words[i] + " ";
        SCOPED_TRACE(shown);
        const Parsed p = parse(c.words);
        // Stops the whole test at a refused line, since the checks would then look at half-filled
        // options.
        ASSERT_TRUE(p.ok) << p.error;
        c.check(p);
    }
}

struct ErrorCase {
    std::vector<std::string> words;
    const char* error;   // nullptr: accepted
    // The parser calls expected, in order. They are compared for refused lines too, which shows
    // how far parsing got.
    std::vector<std::string> calls;
};

TEST(CommandLineSecondPass, ScriptedInputAndDumpValuesGiveTheirUsageLines) {
    // The usage texts are written out here instead of using the program's constants, so a change
    // in their wording makes this test fail.
    const std::string n64_usage =
        "--press SECONDS:BUTTON / --press-frame VI:BUTTON / --press-poll POLL:BUTTON "
        "(A,B,Z,START,DU,DD,DL,DR,L,R,CU,CD,CL,CR,SL,SR,SU,SD)";
    const std::string host_usage =
        "--key-press VI:KEY (Linux only; letter, digit, RETURN, LEFT, RIGHT, UP, DOWN, LSHIFT, SPACE) / "
        "--pad-press VI:CONTROL[@PAD] (A,B,X,Y,START,BACK,LB,RB,DU,DD,DL,DR, LX+ LX- LY+ LY- RX+ RX- RY+ RY- "
        "LT RT; PAD 1-4 with --virtual-pad N)";
    // An N64 press is split at its colon and the button looked up before the time is parsed, so
    // "5:a" and "5" end in the usage text without a call, while "m64:A" reaches the time parser. A
    // range is expanded first: "1..3/1:A" makes three calls, with times written to six decimals.
    // Calls made before a later bad option, as with "2:Q", stay in the list although the parse
    // fails.
    const std::vector<ErrorCase> cases = {
        {line({"--press", "1.5:A"}), nullptr, {"n64 1.5 unit0 mask32768"}},
        {line({"--press-frame", "60:START"}), nullptr, {"n64 60 unit1 mask4096"}},
        {line({"--press-poll", "m3#2+10:A"}), nullptr, {"n64 m3#2+10 unit2 mask32768"}},
        {line({"--press", "1..3/1:A"}), nullptr,
         {"n64 1.000000 unit0 mask32768", "n64 2.000000 unit0 mask32768", "n64 3.000000 unit0 mask32768"}},
        {line({"--press", "5:a"}), n64_usage.c_str(), {}},
        {line({"--press", "5"}), n64_usage.c_str(), {}},
        {line({"--press", "m64:A"}), "bad press time", {"n64 m64 unit0 mask32768"}},
        {line({"--press", "1..3/1:A", "--press", "2:Q"}), n64_usage.c_str(),
         {"n64 1.000000 unit0 mask32768", "n64 2.000000 unit0 mask32768", "n64 3.000000 unit0 mask32768"}},
        {line({"--key-press", "120:a"}), nullptr, {"key 120:a unit1"}},
        {line({"--key-poll", "5:RETURN"}), nullptr, {"key 5:RETURN unit2"}},
        {line({"--pad-press", "60:LX-@2"}), nullptr, {"pad 60:LX-@2 unit1"}},
        {line({"--pad-poll", "10..20/10:A"}), nullptr, {"pad 10.000000:A unit2", "pad 20.000000:A unit2"}},
        {line({"--key-press", "120"}), host_usage.c_str(), {"key 120 unit1"}},
        {line({"--dump-ram", "300:ram.bin"}), nullptr, {"ram 300:ram.bin"}},
        {line({"--dump-dl", "m5#2+10:c:\\x\\y.bin"}), nullptr, {"dl m5#2+10:c:\\x\\y.bin"}},
        {line({"--dump-dl", "120"}), "--dump-ram/--dump-dl TIME:PATH", {"dl 120"}},
    };
    for (const ErrorCase& c : cases) {
        std::string shown;
        for (size_t i = 1; i < c.words.size(); ++i) shown += c.words[i] + " ";
        SCOPED_TRACE(shown);
        const Parsed p = parse(c.words);
        EXPECT_EQ(p.ok, c.error == nullptr);
        // An accepted line must leave the error empty.
        EXPECT_EQ(p.error, c.error ? c.error : "");
        EXPECT_EQ(recorded.calls, c.calls);
    }
}

// A word that looks like an option is never taken for the ROM path: it is refused, by
// name, and the pass stops there.
TEST(CommandLineSecondPass, RefusesUnknownOptionsAndOptionsWithoutTheirValue) {
    // A partition command with one word lands here because the first pass does not recognise it,
    // and the message shows the full form with both words. An option at the very end has no word
    // left to take as its value.
    const struct {
        std::vector<std::string> words;
        const char* refused;
        const char* error;
    } cases[] = {
        {line({"--bogus"}), "--bogus", "unknown option --bogus"},
        {line({"game.z64", "--Msaa", "4"}), "--Msaa", "unknown option --Msaa"},
        {line({"game.z64", "--msaa"}), "--msaa", "--msaa needs its value: --msaa N"},
        {line({"--press"}), "--press", "--press needs its value: --press SECONDS:BUTTON"},
        {line({"--pad-poll"}), "--pad-poll", "--pad-poll needs its value: --pad-poll POLL:CONTROL[@PAD]"},
        {line({"--partition", "rom.z64"}), "--partition", "--partition needs its value: --partition ROM OUT"},
        {line({"--"}), "--", "unknown option --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        const Parsed p = parse(c.words);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.x.refused_option, c.refused);
        EXPECT_EQ(p.error, c.error);
        // The path need not be empty: with "game.z64 --Msaa 4" the ROM was read before the
        // refusal.
        EXPECT_NE(p.x.rom_path, c.refused);
    }
}

// The numbers that go to the renderer are taken only inside the renderer's ranges; anything
// else, text that is no number included, is refused by name with the range, before anything
// starts (the renderer would clamp a value silently, or draw at a size nobody asked for).
TEST(CommandLineSecondPass, RefusesValuesOutsideTheRenderersRanges) {
    // The cases lie on both sides of each range, such as 9 and 1001 for 10 to 1000. Numbers with
    // text after them, like "2x" and "4x", are refused instead of being read up to the letter, and
    // nan fails although it parses as a floating-point number. For --msaa, 3 is inside the span
    // but is not one of the four sample counts.
    const struct {
        std::vector<std::string> words;
        const char* refused;
        const char* range;
    } cases[] = {
        {line({"--resolution", "99", "game.z64"}), "--resolution", "a scale from 0 to 32"},
        {line({"--resolution", "32.5"}), "--resolution", "a scale from 0 to 32"},
        {line({"--resolution", "-1"}), "--resolution", "a scale from 0 to 32"},
        {line({"--resolution", "nan"}), "--resolution", "a scale from 0 to 32"},
        {line({"--resolution", "2x"}), "--resolution", "a scale from 0 to 32"},
        {line({"--refresh", "0"}), "--refresh", "display, original or a rate from 10 to 1000 Hz"},
        {line({"--refresh", "9"}), "--refresh", "display, original or a rate from 10 to 1000 Hz"},
        {line({"--refresh", "1001"}), "--refresh", "display, original or a rate from 10 to 1000 Hz"},
        {line({"--refresh", "fast"}), "--refresh", "display, original or a rate from 10 to 1000 Hz"},
        {line({"--msaa", "3"}), "--msaa", "0, 2, 4 or 8 samples"},
        {line({"--msaa", "16"}), "--msaa", "0, 2, 4 or 8 samples"},
        {line({"--msaa", "4x"}), "--msaa", "0, 2, 4 or 8 samples"},
        {line({"--msaa", ""}), "--msaa", "0, 2, 4 or 8 samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[1] + " " + c.words[2]);
        const Parsed p = parse(c.words);
        EXPECT_FALSE(p.ok);
        // Tells a bad value apart from an unknown option, since both fill refused_option.
        EXPECT_TRUE(p.x.refused_value);
        EXPECT_EQ(p.x.refused_option, c.refused);
        // The full message is put together from the option, the value as typed and the range. The
        // resolution text alone has an addition that explains its unit and the meaning of 0.
        EXPECT_EQ(p.error, c.words[1] + " " + c.words[2] + " is out of range: it takes " + c.range +
                               (c.words[1] == "--resolution" ? " (times 240 lines; 0: the window's own size)" : ""));
        // In the first case game.z64 comes after the refused value, so an empty path shows that
        // parsing stopped there.
        EXPECT_TRUE(p.x.rom_path.empty());
    }
}

// The real program: --help lists the options and ends with 0, an unknown option names
// itself before the list and ends with 2, a value out of range names the range and ends with
// 2; none of them starts anything or saves settings.
TEST(CommandLineSecondPass, HelpAndUnknownOptionsEndAtOnceAndSaveNothing) {
    TempFolder data;
    // Points the program's data at the temporary folder and selects SDL's dummy video driver, so a
    // run that wrongly went on would not open a window on the tester's screen.
    const std::vector<std::string> environment = {"YARROWGATE_DATA=" + data.path.string(), "KESTRUNE_NO_MESSAGE_BOXES=1",
                                                  "KESTRUNE_LAUNCHER_SCRIPT=back", "SDL_VIDEODRIVER=dummy"};
    // The log lies inside the folder that must be empty at the end, so it has to be removed before
    // that check.
    const fs::path log = data / "output.txt";
    const int help = platform::run_program_logged_with_environment({KESTRUNE_PROGRAM_PATH, "--help"}, data.path, log,
                                                                   environment);
    EXPECT_EQ(help, 0);
    std::string output = read_file(log);
    EXPECT_EQ(output.rfind("Usage: kestrune [OPTION]... [ROM]\n", 0), 0u) << output;
    EXPECT_NE(output.find("\n  --pak-dir DIR "), std::string::npos) << output;
    EXPECT_NE(output.find("\nExit status: 0 when"), std::string::npos) << output;

    // Removing the log between runs makes sure that the next check reads the output of its own
    // run.
    fs::remove(log);
    const int bogus = platform::run_program_logged_with_environment({KESTRUNE_PROGRAM_PATH, "--bogus"}, data.path,
                                                                    log, environment);
    EXPECT_EQ(bogus, 2);
    output = read_file(log);
    // The message comes first and the usage follows after a blank line, so the reason is not lost
    // below the long list.
    EXPECT_EQ(output.rfind("kestrune: unknown option --bogus\n\nUsage: kestrune", 0), 0u) << output;

    fs::remove(log);
    const int resolution = platform::run_program_logged_with_environment(
        {KESTRUNE_PROGRAM_PATH, "--resolution", "99", "game.z64"}, data.path, log, environment);
    // A value out of range ends with the same status as an unknown option.
    EXPECT_EQ(resolution, 2);
    EXPECT_EQ(read_file(log).rfind("kestrune: --resolution 99 is out of range: it takes a scale from 0 to 32", 0), 0u)
        << read_file(log);

    fs::remove(log);
    EXPECT_TRUE(fs::is_empty(data.path)) << "no settings, log or anything else";
}

// With an empty set of parsers, even well-formed items are refused with the usage text of their
// kind. Options that need no parser still work, as the last line shows.
TEST(CommandLineSecondPass, ParsersThatAreNotWiredRejectEveryItem) {
    EXPECT_EQ(parse(line({"--press", "1:A"}), {}).error, n64_press_usage);
    EXPECT_EQ(parse(line({"--key-press", "1:A"}), {}).error, host_press_usage);
    EXPECT_EQ(parse(line({"--dump-ram", "1:x"}), {}).error, dump_usage);
    EXPECT_TRUE(parse(line({"--msaa", "2", "game.z64"}), {}).ok);
}

// ---------------------------------------------------------------- press ranges

TEST(ExpandPressRange, ExpandsStartEndStepAndLeavesEverythingElseWhole) {
    using V = std::vector<std::string>;
    // What stands before the start number and after the step is copied to each item, so "m2+" and
    // ":A" appear three times.
    EXPECT_EQ(expand_press_range("m2+1..3/1:A"), (V{"m2+1.000000:A", "m2+2.000000:A", "m2+3.000000:A"}));
    // The end value is included when a step lands on it: 10, 15, 20.
    EXPECT_EQ(expand_press_range("10..20/5:START"), (V{"10.000000:START", "15.000000:START", "20.000000:START"}));
    EXPECT_EQ(expand_press_range("0.5..1/0.25:A@2"), (V{"0.500000:A@2", "0.750000:A@2", "1.000000:A@2"}));
    // A missing start counts as 0.
    EXPECT_EQ(expand_press_range("..2/1:A"), (V{"0.000000:A", "1.000000:A", "2.000000:A"}));
    // These come back as one unchanged item: a step that is zero, negative or missing, an end
    // before the start, no range ahead of the colon, or no colon at all. A zero or negative step
    // would never reach the end.
    for (const char* whole : {"0..1/0:A", "0..1:A", "3..1/1:A", "5:A", "1:A..3", "1..3/1", ".", "", "1..3/-1:A"})
        EXPECT_EQ(expand_press_range(whole), V{whole}) << whole;
}

// The range asks for 1,000,001 items. Counting from 0, the limit of 100,000 is reached at 99999,
// and the rest is dropped without an error.
TEST(ExpandPressRange, StopsAtOneHundredThousandItems) {
    const auto items = expand_press_range("0..1000000/1:A");
    ASSERT_EQ(items.size(), 100000u);
    EXPECT_EQ(items.back(), "99999.000000:A");
}

// ---------------------------------------------------------------- pad order

TEST(PadOrderText, AcceptsOnlyFourDistinctDigitsOneToFour) {
    int order[4] = {0, 1, 2, 3};
    EXPECT_TRUE(pad_order_from_text("2143", order));
    // The text counts pads from 1 and the array from 0, so "2143" becomes 1, 0, 3, 2.
    EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{1, 0, 3, 2}));
    // Covers a repeated digit, too many and too few digits, digits outside 1 to 4, a letter and no
    // text.
    for (const char* bad : {"1123", "12345", "123", "0123", "1235", "12a4", ""}) {
        // A refused text must not touch the array, not even in part: writing "12a4" digit by digit
        // would leave 0 and 1 in the first two places before the letter is met.
        int unchanged[4] = {3, 2, 1, 0};
        EXPECT_FALSE(pad_order_from_text(bad, unchanged)) << bad;
        EXPECT_EQ(std::vector<int>(unchanged, unchanged + 4), (std::vector<int>{3, 2, 1, 0})) << bad;
    }
}

} // namespace
