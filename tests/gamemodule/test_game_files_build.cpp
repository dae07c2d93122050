// The first-start build over a kit of stand-in tools: what it leaves on disk, what the tools
// are given, and how each failure ends the build.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <atomic>
#include <chrono>
#include <optional>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "fake_kit.h"
#include "gamemodule/game_files_build.h"
#include "gamemodule/ready_marker.h"
#include "kestrune/build_config.h"
#include "parse_toml.h"
#include "synthetic_image.h"

using namespace gamemodule;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> standard_image() { return synth::standard::build_standard_image().bytes; }

// A ROM check that accepts only "good.z64" and hands back the standard image; before it
// answers it runs the test's extra step (which can spoil the build folder).
RomVerifier test_verifier(std::function<void()> extra = {}) {
    RomVerifier v;
    // The extra step is captured by value, so it stays valid after the caller's argument is gone.
    v.verify_rom = [extra](const fs::path& path, std::vector<uint8_t>& image, std::string& error) {
        // At this point the old build folder has been emptied and nothing new has been written to
        // it, which makes it the place to look at the folder or to put obstacles in it.
        if (extra) extra();
        // Only the name is looked at; the file itself need not exist.
        if (path.filename() != "good.z64") {
            error = "not the game";
            return false;
        }
        image = standard_image();
        return true;
    };
    return v;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The order of a directory listing is unspecified, so a comparison with a list is reliable only
// where a single entry is expected.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
}

// Runs the build on the calling thread. Success or failure is left to the test to check, but done
// has to be set in both cases.
void run(const FakeKit& kit, BuildProgress& progress, const RomVerifier& verifier = test_verifier(),
         const std::string& rom = "good.z64") {
    build_game_files(kit.paths, kit.program / rom, progress, verifier);
    // A failed ASSERT returns from this helper only; the test that called it carries on.
    ASSERT_TRUE(progress.done.load());
}

}  // namespace

TEST(GameFilesBuild, SuccessfulBuildInstallsTheModuleAndLeavesOnlyTheLog) {
    TestFolder folder;
    FakeKit kit(folder);
    // Remains of an earlier build: a stray file, a log and a marker. The log is started afresh,
    // and the marker must be gone before the work begins, or a build broken off halfway would look
    // finished.
    write_file(kit.paths.build_dir / "stale.txt", "from an earlier build");
    write_file(kit.paths.build_dir / "build.log", "log of an earlier build\n");
    write_file(kit.paths.ready_marker, "marker of an earlier build\n");
    // While the build runs there is no ready marker and the earlier build's files are gone.
    bool marker_during_build = true, stale_during_build = true;
    BuildProgress progress;
    run(kit, progress, test_verifier([&] {
            marker_during_build = fs::exists(kit.paths.ready_marker);
            stale_during_build = fs::exists(kit.paths.build_dir / "stale.txt");
        }));
    // Both flags started as true, so a verifier that is never called fails the test as well.
    EXPECT_FALSE(marker_during_build);
    EXPECT_FALSE(stale_during_build);

    EXPECT_TRUE(progress.ok.load()) << progress.error;
    EXPECT_EQ(progress.stage, "Done");
    EXPECT_EQ(progress.fraction.load(), 1.0f);
    EXPECT_EQ(progress.build_log, kit.paths.build_dir / "build.log");
    EXPECT_EQ(read_file(kit.paths.module_file), "linked module\n");
    // The marker names the runtime version, the module interface and the ROM's hash, so a change
    // in one of them can be told from the file.
    EXPECT_EQ(read_file(kit.paths.ready_marker), std::string("runtime=") + KESTRUNE_VERSION +
                                                     "\napi=1\nrom_sha256=" + KESTRUNE_EXPECTED_ROM_SHA256 + "\n");
    EXPECT_EQ(entries(kit.paths.build_dir), std::vector<fs::path>{"build.log"});

    // The tools' output goes into the same log. The order of its lines shows that the ROM copy was
    // in place when the game code recompiler ran, and that the audio recompiler came after it.
    const std::vector<std::string> log = lines_of(read_file(progress.build_log));
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "KestruneRecomp game files build");
    EXPECT_EQ(log[1], "GuestRecomp ran in " + kit.paths.build_dir.string());
    EXPECT_EQ(log[2], "rom.z64 is there");
    EXPECT_EQ(log[3], "UcodeRecomp ran");

    // The audio template with its two keys set, the rest as it was.
    EXPECT_EQ(read_file(kit.program / "seen_audio_rsp.toml"),
              "# audio\nrom_file_path = 'rom.z64'\noutput_file_path = 'audio_rsp_generated.cpp'\ntext_offset = 0x7A180\n");
}

TEST(GameFilesBuild, CompilerCallsAndTheirEnvironment) {
    TestFolder folder;
    FakeKit kit(folder);
    // Cleared first, so that finding them unset after the build proves the build did not set them
    // in this process.
    unsetenv("ZIG_GLOBAL_CACHE_DIR");
    unsetenv("ZIG_LOCAL_CACHE_DIR");
    BuildProgress progress;
    run(kit, progress);
    ASSERT_TRUE(progress.ok.load()) << progress.error;

    // The cache reaches the compiler only; the program's own environment is untouched.
    EXPECT_EQ(std::getenv("ZIG_GLOBAL_CACHE_DIR"), nullptr);
    EXPECT_EQ(std::getenv("ZIG_LOCAL_CACHE_DIR"), nullptr);

    const std::string cache = (kit.data / "zig-cache").string();
    // Paths relative to the build folder, the tools' working folder.
    const fs::path rsdk = "../../program/setup/sdk";
    const std::string common = "-target x86_64-linux-gnu -O2 -fwrapv -fno-strict-aliasing -msse4.1 -w -fPIC -I" +
                               (rsdk / "include").string() + " -I" + (rsdk / "include" / "runtime").string() +
                               " -Igenerated";
    // The recorded calls end with the values of the two cache variables, and both point to the
    // same folder.
    const std::string tail = " | " + cache + " | " + cache;
    std::vector<std::string> calls = lines_of(read_file(kit.program / "zig_calls.txt"));
    // Seven sources and one link.
    ASSERT_EQ(calls.size(), 8u);
    // The link needs every object file, so it has to be the last call.
    const std::string link = calls.back();
    calls.pop_back();
    // The sources are compiled by several workers, so the order of their calls differs from run to
    // run and both lists are sorted.
    std::sort(calls.begin(), calls.end());
    // Only generated C code gets the kit's extra flags, here the default -funwind-tables; the C++
    // calls below go without.
    auto c_call = [&](const std::string& n) {
        return "cc " + common + " -funwind-tables -std=c11 -c " + (fs::path("generated") / n).string() + " -o " +
               (fs::path("obj") / (n + ".o")).string() + tail;
    };
    auto cpp_call = [&](const fs::path& src) {
        return "c++ " + common + " -std=c++20 -c " + src.string() + " -o " +
               (fs::path("obj") / (src.filename().string() + ".o")).string() + tail;
    };
    std::vector<std::string> expected{c_call("funcs_0.c"),
                                      c_call("funcs_1.c"),
                                      c_call("funcs_10.c"),
                                      c_call("funcs_2.c"),
                                      cpp_call("audio_rsp_generated.cpp"),
                                      cpp_call(rsdk / "src" / "rsp.cpp"),
                                      cpp_call(rsdk / "src" / "game_module_api.cpp")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    std::string objects;
    // Unlike the compile calls, the objects on the link line have a fixed order, that of the
    // source list, with funcs_10 before funcs_2.
    for (const char* n : {"funcs_0.c", "funcs_1.c", "funcs_10.c", "funcs_2.c", "audio_rsp_generated.cpp", "rsp.cpp",
                          "game_module_api.cpp"})
        objects += " " + (fs::path("obj") / (std::string(n) + ".o")).string();
    EXPECT_EQ(link, "c++ -target x86_64-linux-gnu -shared -nostdlib++ -o kestrune_game.so" + objects + " -lm" + tail);
}

TEST(GameFilesBuild, KitFlagsForGeneratedCode) {
    TestFolder folder;
    FakeKit kit(folder);
    write_file(kit.paths.setup_dir / "sdk" / "cflags.txt", "-funwind-tables\r\n# comment\n-fexceptions\n");
    BuildProgress progress;
    run(kit, progress);
    ASSERT_TRUE(progress.ok.load()) << progress.error;
    int c_calls = 0;
    for (const std::string& call : lines_of(read_file(kit.program / "zig_calls.txt"))) {
        // Matches at the start of the line only, which leaves out the calls that begin with "c++".
        if (call.rfind("cc ", 0) != 0) continue;
        ++c_calls;
        // The include folders follow -fPIC directly, so the kit's flags have not slipped in among
        // the common ones.
        EXPECT_NE(call.find(" -fPIC -I"), std::string::npos);
        EXPECT_NE(call.find(" -funwind-tables -fexceptions -std=c11 "), std::string::npos) << call;
    }
    // Makes sure the loop did check calls: one for each of the four generated C files.
    EXPECT_EQ(c_calls, 4);
}

TEST(GameFilesBuild, FullTomlStaysValidForAnyDataFolderName) {
    // Each name holds a character that would break a string pasted into TOML without care: an
    // apostrophe, quotes, a backslash, a line feed or a tab.
    for (const std::string& name : {std::string("data"), std::string("it's here"), std::string("say \"hi\""),
                                   std::string("back\\slash"), std::string("two\nlines"), std::string("tab\there")}) {
        // Declared inside the loop, since all passes use the same path and the old folder has to
        // be gone before the next is made.
        TestFolder folder;
        FakeKit kit(folder, name);
        BuildProgress progress;
        run(kit, progress);
        ASSERT_TRUE(progress.ok.load()) << name << ": " << progress.error;

        const std::string text = read_file(kit.program / "seen_full.toml");
        std::string error;
        std::optional<toml::table> parsed = parse_toml(text, error);
        ASSERT_TRUE(parsed) << name << ": " << error;
        toml::table& t = *parsed;
        // The only absolute path of the four, and so the one that carries the data folder's odd
        // name.
        EXPECT_EQ(t["input"]["symbols_file_path"].value_or(std::string()),
                  (kit.paths.build_dir / "full.symbols.toml").string())
            << name;
        EXPECT_EQ(t["input"]["rom_file_path"].value_or(std::string()), "rom.z64");
        EXPECT_EQ(t["input"]["output_func_path"].value_or(std::string()), "generated");
        EXPECT_EQ(t["input"]["recomp_include"].value_or(std::string()), "#include \"kestrune_full.h\"");
        EXPECT_TRUE(t["patches"]["hook"].is_array()) << name;
    }
}

TEST(GameFilesBuild, FullTomlKeepsTheDesignedFormForPlainPaths) {
    TestFolder folder;
    FakeKit kit(folder);
    BuildProgress progress;
    run(kit, progress);
    ASSERT_TRUE(progress.ok.load()) << progress.error;
    const std::string text = read_file(kit.program / "seen_full.toml");
    // Fixes the exact text, which the parsing test above cannot do: no spaces around the equals
    // signs and single quotes. The include line has double quotes inside, which single quotes hold
    // without escapes.
    const std::string head = "[input]\nsymbols_file_path='" + (kit.paths.build_dir / "full.symbols.toml").string() +
                             "'\nrom_file_path='rom.z64'\noutput_func_path='generated'\n"
                             "recomp_include='#include \"kestrune_full.h\"'\n\n[patches]\n";
    // Only the head is compared; the patches that follow depend on the image.
    EXPECT_EQ(text.substr(0, head.size()), head);
}

TEST(GameFilesBuild, EachFailureEndsTheBuildWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void(const FakeKit&)> arrange;
        std::string rom;
        std::string message;
        float fraction;
    };
    // The fraction tells how far the build came: 0.02 at the ROM, 0.05 at the configuration and
    // the game code, 0.25 at the audio and 0.88 at the link. A recompiler that is missing gives
    // the same message as one that runs and fails.
    const Case cases[] = {
        {"ROM refused", [](const FakeKit&) {}, "other.z64", "The ROM could not be read: not the game", 0.02f},
        {"template missing", [](const FakeKit& k) { fs::remove(k.paths.setup_dir / "audio_rsp.toml"); }, "good.z64",
         "Could not write the recompiler configuration.", 0.05f},
        {"game code recompiler", [](const FakeKit& k) { k.fail("fail_GuestRecomp"); }, "good.z64",
         "The game code recompiler failed.", 0.05f},
        {"recompiler missing", [](const FakeKit& k) { fs::remove(k.paths.tools_dir / "GuestRecomp"); }, "good.z64",
         "The game code recompiler failed.", 0.05f},
        {"audio recompiler", [](const FakeKit& k) { k.fail("fail_UcodeRecomp"); }, "good.z64",
         "The audio recompiler failed.", 0.25f},
        {"link", [](const FakeKit& k) { k.fail("fail_link"); }, "good.z64", "Linking the game failed.", 0.88f},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        FakeKit kit(folder);
        // A failed build leaves the old module as it was but takes its marker away, so it is the
        // marker that tells a finished build from a failed one.
        write_file(kit.paths.module_file, "module of an earlier build\n");
        write_file(kit.paths.ready_marker, "old marker\n");
        c.arrange(kit);
        BuildProgress progress;
        run(kit, progress, test_verifier(), c.rom);
        EXPECT_FALSE(progress.ok.load()) << c.what;
        EXPECT_EQ(progress.error, c.message + "\n\nDetails: " + (kit.paths.build_dir / "build.log").string()) << c.what;
        EXPECT_EQ(progress.fraction.load(), c.fraction) << c.what;
        // The generated files go on failure too; the log stays because the message points to it.
        EXPECT_EQ(entries(kit.paths.build_dir), std::vector<fs::path>{"build.log"}) << c.what;
        EXPECT_FALSE(fs::exists(kit.paths.ready_marker)) << c.what;
        EXPECT_EQ(read_file(kit.paths.module_file), "module of an earlier build\n") << c.what;
    }
}

TEST(GameFilesBuild, RomCopyAndInstallFailures) {
    // The ROM copy cannot be written: a folder stands where rom.z64 goes once the build
    // folder has been made afresh. No recompiler runs.
    {
        TestFolder folder;
        FakeKit kit(folder);
        const fs::path in_the_way = kit.paths.build_dir / "rom.z64" / "x";
        BuildProgress progress;
        // The obstacle has to be made from inside the ROM check, since the clean-up at the start
        // of the build would remove one made earlier.
        run(kit, progress, test_verifier([in_the_way] { fs::create_directories(in_the_way); }));
        EXPECT_FALSE(progress.ok.load());
        EXPECT_EQ(progress.error, "Could not write to " + kit.paths.build_dir.string() + "\n\nDetails: " +
                                      (kit.paths.build_dir / "build.log").string());
        EXPECT_EQ(progress.fraction.load(), 0.02f);
        EXPECT_EQ(progress.stage, "Reading your ROM");
        EXPECT_FALSE(fs::exists(kit.program / "seen_full.toml"));
        EXPECT_EQ(entries(kit.paths.build_dir), std::vector<fs::path>{"build.log"});
    }
    // The linked module can be neither moved nor copied into place: a folder with content
    // holds its name. The message carries the system's reason; nothing is left behind.
    {
        TestFolder folder;
        FakeKit kit(folder);
        // A file cannot be renamed onto a folder, and one with content cannot simply be removed to
        // make room.
        write_file(kit.paths.module_file / "keep", "x");
        write_file(kit.paths.ready_marker, "old marker\n");
        BuildProgress progress;
        run(kit, progress);
        EXPECT_FALSE(progress.ok.load());
        const std::string prefix = "Could not install the game files: ";
        const std::string details = "\n\nDetails: " + (kit.paths.build_dir / "build.log").string();
        // Requires some text between prefix and details, the system's reason. It also keeps the
        // subtraction below from wrapping around when the message is too short.
        ASSERT_GT(progress.error.size(), prefix.size() + details.size()) << progress.error;
        EXPECT_EQ(progress.error.substr(0, prefix.size()), prefix);
        EXPECT_EQ(progress.error.substr(progress.error.size() - details.size()), details);
        EXPECT_EQ(progress.stage, "Linking");
        EXPECT_EQ(progress.fraction.load(), 0.88f);
        EXPECT_EQ(entries(kit.paths.build_dir), std::vector<fs::path>{"build.log"});
        EXPECT_FALSE(fs::exists(kit.paths.ready_marker));
        EXPECT_EQ(read_file(kit.paths.module_file / "keep"), "x");
    }
}

TEST(GameFilesBuild, UnanalysableImageIsReported) {
    TestFolder folder;
    FakeKit kit(folder);
    RomVerifier small;
    small.verify_rom = [](const fs::path&, std::vector<uint8_t>& image, std::string&) {
        // The verifier accepts this image of 4096 bytes, so it is the analysis that has to notice
        // the size and report it.
        image.assign(0x1000, 0);
        return true;
    };
    BuildProgress progress;
    run(kit, progress, small);
    EXPECT_EQ(progress.error, "The ROM could not be analysed: ROM too small\n\nDetails: " +
                                  (kit.paths.build_dir / "build.log").string());
}

TEST(GameFilesBuild, ConfigurationThatCannotBeWrittenIsReported) {
    // The three configuration files share one message, so each is blocked in turn to see that its
    // own failure is noticed.
    for (const char* blocked : {"full.symbols.toml", "full.toml", "audio_rsp.toml"}) {
        TestFolder folder;
        FakeKit kit(folder);
        // A folder where the file should go, made once the build folder exists.
        const fs::path in_the_way = kit.paths.build_dir / blocked;
        BuildProgress progress;
        // The inner folder "x" makes the obstacle non-empty, so it cannot be removed like a file
        // or an empty folder.
        run(kit, progress, test_verifier([in_the_way] { fs::create_directories(in_the_way / "x"); }));
        EXPECT_FALSE(progress.ok.load()) << blocked;
        // Compares the first line only and leaves out the path of the log.
        EXPECT_EQ(progress.error.substr(0, progress.error.find('\n')), "Could not write the recompiler configuration.")
            << blocked;
        EXPECT_FALSE(fs::exists(kit.program / "seen_full.toml")) << blocked;
    }
}

// An exception must not get out of build_game_files: on a thread of its own it would end the whole
// program.
TEST(GameFilesBuild, UnexpectedErrorsEndAsAFailedBuild) {
    TestFolder folder;
    FakeKit kit(folder);
    RomVerifier throwing;
    throwing.verify_rom = [](const fs::path& path, std::vector<uint8_t>&, std::string&) -> bool {
        throw fs::filesystem_error("status", path, std::make_error_code(std::errc::io_error));
    };
    BuildProgress progress;
    run(kit, progress, throwing);
    EXPECT_FALSE(progress.ok.load());
    // With position 0, rfind looks for the text at the very start only. The rest of the message
    // comes from the exception and differs between systems.
    EXPECT_EQ(progress.error.rfind("The game files could not be prepared: ", 0), 0u) << progress.error;
    EXPECT_NE(progress.error.find("\n\nDetails: " + (kit.paths.build_dir / "build.log").string()), std::string::npos);
    // The clean-up also happens when the build ends through an exception.
    EXPECT_EQ(entries(kit.paths.build_dir), std::vector<fs::path>{"build.log"});
}

TEST(GameFilesBuild, FailingSourceAmongManyEndsTheLog) {
    TestFolder folder;
    FakeKit kit(folder);
    // One source of seven fails, and it is not the last in the list, so others may still be
    // compiling at that moment.
    kit.fail("fail_compile", "funcs_10.c");
    BuildProgress progress;
    run(kit, progress);
    EXPECT_EQ(progress.error, "Compiling the game failed.\n\nDetails: " + (kit.paths.build_dir / "build.log").string());
    const std::string log = read_file(progress.build_log);
    const std::string report = "funcs_10.c:\ngenerated/funcs_10.c:1:1: error: this does not compile\n";
    ASSERT_GE(log.size(), report.size());
    // The failing compiler's output has to close the log, whatever the other workers did, so that
    // a reader finds the cause at the end. The path in it is relative to the build folder.
    EXPECT_EQ(log.substr(log.size() - report.size()), report);
    EXPECT_EQ(entries(kit.paths.build_dir), std::vector<fs::path>{"build.log"});
}

TEST(GameFilesBuild, BuildOnItsThreadIsWatchedToTheEnd) {
    TestFolder folder;
    FakeKit kit(folder);
    const RomVerifier verifier = test_verifier();
    BuildProgress progress;
    // The build writes to progress from its own thread, so progress must stay alive until the
    // join.
    std::thread build = start_game_files_build(kit.paths, kit.program / "good.z64", progress, verifier);
    std::vector<std::string> stages;
    float highest = 0.0f;
    while (!progress.done.load()) {
        // While the build runs the stage is read through build_stage; the plain strings in
        // progress are read only after the thread has ended.
        const std::string stage = build_stage(progress);
        // Polling may miss a short stage, so only changes are noted and no stage is required to be
        // seen.
        if (!stage.empty() && (stages.empty() || stages.back() != stage)) stages.push_back(stage);
        highest = std::max(highest, progress.fraction.load());
        std::this_thread::yield();
    }
    ASSERT_TRUE(build.joinable());
    build.join();
    EXPECT_TRUE(progress.ok.load()) << progress.error;
    // The loop may end before it has seen the last stage, so that one is added here.
    stages.push_back(build_stage(progress));
    // Every stage seen is one of the build's, in its order.
    const std::vector<std::string> order{"Reading your ROM", "Recompiling the game code", "Compiling the game",
                                         "Linking", "Done"};
    size_t at = 0;
    // The position only moves forward. Seeing "Reading your ROM", "Linking" and "Done" gives 0, 3
    // and 4, and a second "Done" stays at 4; a stage out of order or unknown runs on to 5 and
    // fails.
    for (const std::string& s : stages) {
        while (at < order.size() && order[at] != s) ++at;
        EXPECT_LT(at, order.size()) << s;
    }
    EXPECT_LE(highest, 1.0f);
}

// Two starts of the program that build into one data folder at once: the second waits for
// the first and takes the module it installed, or builds on its own when the first failed.
// Only one build's tools ever run, so neither spoils the other's files.
TEST(GameFilesBuild, ASecondBuildWaitsForTheFirstAndTakesItsModule) {
    const std::string waiting = "Waiting for another start of the program to finish building the game files";
    for (bool first_fails : {false, true}) {
        SCOPED_TRACE(first_fails ? "the first build fails" : "the first build succeeds");
        TestFolder folder;
        FakeKit kit(folder);
        // The first build holds at its ROM check until the second one waits for it.
        std::atomic<bool> release{false};
        // Keeps the first build at its ROM check, inside the build, until release is set. It
        // refers to the local variable, so both threads have to be joined before this pass ends.
        const RomVerifier held = test_verifier([&] {
            while (!release.load()) std::this_thread::yield();
        });
        const RomVerifier plain = test_verifier();
        BuildProgress first, second;
        std::thread a =
            start_game_files_build(kit.paths, kit.program / (first_fails ? "bad.z64" : "good.z64"), first, held);
        // A stage that never comes fails the case instead of holding it (a minute is far more
        // than either needs).
        const auto reaches = [](BuildProgress& progress, const std::string& stage) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            // Also stops when the build is done, as its stage will not change any more; the
            // comparison at the end then gives the answer.
            while (build_stage(progress) != stage && !progress.done.load()) {
                if (std::chrono::steady_clock::now() > limit) return false;
                std::this_thread::yield();
            }
            return build_stage(progress) == stage;
        };
        // The second build is started only once the first is known to be at work; otherwise either
        // of them could come first. These checks are EXPECT, not ASSERT, because an early return
        // would leave threads unjoined, and destroying such a thread ends the program.
        EXPECT_TRUE(reaches(first, "Reading your ROM"));
        std::thread b = start_game_files_build(kit.paths, kit.program / "good.z64", second, plain);
        EXPECT_TRUE(reaches(second, waiting)) << build_stage(second);
        EXPECT_FALSE(second.done.load());
        release.store(true);
        a.join();
        b.join();

        EXPECT_EQ(first.ok.load(), !first_fails) << first.error;
        // The second build succeeds in both cases, with the first one's module or with its own.
        EXPECT_TRUE(second.ok.load()) << second.error;
        EXPECT_EQ(build_stage(second), "Done");
        EXPECT_EQ(read_file(kit.paths.module_file), "linked module\n");
        EXPECT_TRUE(ready_marker_current(kit.paths));
        // When the first succeeds, the eight calls are its own and the second makes none. When it
        // fails, it stops at the ROM check before any compiler call, and the eight belong to the
        // second.
        EXPECT_EQ(lines_of(read_file(kit.program / "zig_calls.txt")).size(), 8u) << "the compiler calls of one build";
        EXPECT_EQ(entries(kit.paths.build_dir), std::vector<fs::path>{"build.log"});
    }
}
