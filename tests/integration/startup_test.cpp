// Start-up from the command line to the running game, with a synthetic ROM (whose digest
// the test passes as the expected one) and the synthetic game module in the data folder.
#include "frontend/src/rom/sha256.h"
#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/dump_requests.h"
#include "frontend/src/startup/game_start_thread.h"
#include "frontend/src/startup/program_startup.h"

#include "tests/frontend/synthetic_rom.h"
#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> game_started_seen{false};

// The scripted input's clocks are not part of this test: a request becomes due once the
// game has started, so the dump sees the finished boot.
bool parse_time(const std::string& text, int unit, double& start, int& unit_out, int& mode, int& occurrence) {
    start = std::atof(text.c_str());
    unit_out = unit;
    mode = -1;
    occurrence = 1;
    return !text.empty();
}
double clock_after_start(int, int, int) { return game_started_seen.load() ? 1e9 : -1e9; }

struct StartupRun {
    TempFolder data;
    fs::path rom = data / "demo.z64";
    fs::path dump = data / "ram.bin";
    // A second dump due at the same time: it is written only after the first one's log
    // line, so the watcher that ends the run waits for it.
    fs::path sentinel = data / "ram-after.bin";
    std::string digest;

    StartupRun() {
        // No window system, no sound device and never a message box waiting for a click.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("KESTRUNE_NO_MESSAGE_BOXES", "1", 1);
        const std::vector<uint8_t> image = synthetic_rom(5);
        write_file(rom, std::string(image.begin(), image.end()));
        digest = sha256_hex(image);
        fs::copy_file(KESTRUNE_SYNTHETIC_GAME, data / "kestrune_game.so");
    }

    // The child: the program's start-up with the test's ROM digest; a watcher ends it
    // with SIGTERM once the RAM dump is on disk.
    [[noreturn]] void run_child(std::vector<std::string> words, int (*launcher)(Settings&) = nullptr,
                                const fs::path& data_folder = {}, StartupServices* given = nullptr,
                                bool (*kit_present)(const gamemodule::BuildPaths&) = nullptr) {
        setenv("YARROWGATE_DATA", (data_folder.empty() ? data.path : data_folder).c_str(), 1);
        scripted_clock.parse_press_time = parse_time;
        scripted_clock.press_clock = clock_after_start;
        game_boot_services.raise_game_started = [] { game_started_seen.store(true); };
        std::thread([path = sentinel] {
            std::error_code ec;
            while (fs::file_size(path, ec) != ram_dump_size) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(getpid(), SIGTERM);
        }).detach();
        StartupConfig config;
        config.rom_search.expected_sha256 = digest;
        config.rom_search.show_message = nullptr;
        config.expected_module_rom_sha256 = std::string(64, '0');
        if (kit_present) config.build_kit_present = kit_present;
        StartupServices services = given ? *given : StartupServices{};
        services.run_launcher = launcher;
        const int code = run_program(words, config, services);
        std::fprintf(stderr, "start-up ended with %d\n", code);
        std::fflush(stderr);
        _exit(100 + code);
    }
};

TEST(Startup, BackgroundRunBootsDumpsAndEndsOnSigterm) {
    StartupRun run;
    EXPECT_EXIT(run.run_child({"kestrune", "--background", run.rom.string(), "--dump-ram", "0:" + run.dump.string(),
                               "--dump-ram", "0:" + run.sentinel.string()}),
                testing::ExitedWithCode(0),
                "ROM .*demo\\.z64 \\(SHA-256 verified\\)\nWINDOW [0-9]+x[0-9]+ display .*\nRAMDUMP poll=0 vi=0 .*ram\\.bin");
    const std::string dump = read_file(run.dump);
    ASSERT_EQ(dump.size(), ram_dump_size);
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&words[i], dump.data() + 0x300 + (i == 0 ? 0 : i == 1 ? 8 : i == 2 ? 12 : 24), 4);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 0xB0000000u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 0x800000u);
    // The boot code came from ROM offset 0x1000 in guest byte order: the host word at
    // 0x400 is the cartridge's big-endian word.
    const std::vector<uint8_t> image = synthetic_rom(5);
    uint32_t boot_word;
    std::memcpy(&boot_word, dump.data() + 0x400, 4);
    EXPECT_EQ(boot_word, uint32_t{image[0x1000]} << 24 | uint32_t{image[0x1001]} << 16 | uint32_t{image[0x1002]} << 8 |
                             image[0x1003]);
    // The game has no cartridge save: no folder is made for one.
    EXPECT_FALSE(fs::exists(run.data / "kestrune_data"));
    // The background run neither reads nor writes the settings file.
    EXPECT_FALSE(fs::exists(run.data / "kestrune.ini"));
}

TEST(Startup, DirectStartWritesTheSettingsOfThisRun) {
    StartupRun run;
    write_file(run.data / "kestrune.ini", "skip_launcher=1\n");
    unsetenv("YARROWGATE");
    // Widescreen is on by default in the settings: the window opens at the widescreen ratio.
    EXPECT_EXIT(run.run_child({"kestrune", run.rom.string(), "--dump-ram", "0:" + run.dump.string(), "--dump-ram",
                               "0:" + run.sentinel.string()}),
                testing::ExitedWithCode(0),
                "ROM .*demo\\.z64 \\(SHA-256 verified\\)\n(.*\n)*WIDESCREEN ratio=1\\.7778\n(.*\n)*WINDOW ");
    const std::string settings = read_file(run.data / "kestrune.ini");
    EXPECT_NE(settings.find("rom=" + run.rom.string() + "\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("skip_launcher=1\n"), std::string::npos) << settings;
}

// The launcher of these runs quits at once, naming the ROM it was given; the ROM's
// digest is wrong, so a start that passes the launcher by ends at the ROM check.
int quitting_launcher(Settings& settings) {
    std::fprintf(stderr, "LAUNCHER rom=%s\n", settings.rom.c_str());
    return 1;
}

TEST(Startup, LauncherIsShownOrPassedBy) {
    const struct {
        const char* name;
        bool outside_launcher;
        bool skip_launcher_setting;
        std::vector<std::string> options;
        bool with_rom;
        bool launcher_shown;
    } cases[] = {
        {"direct start with a ROM", false, false, {}, true, true},
        {"direct start without a ROM", false, false, {}, false, true},
        {"outside launcher with a ROM", true, false, {}, true, false},
        {"outside launcher with a ROM and --launcher", true, false, {"--launcher"}, true, true},
        {"outside launcher without a ROM", true, false, {}, false, true},
        {"--no-launcher", false, false, {"--no-launcher"}, true, false},
        {"skip_launcher setting", false, true, {}, true, false},
        {"skip_launcher setting and --launcher", false, true, {"--launcher"}, true, true},
        {"--background", false, false, {"--background"}, true, false},
    };
    for (const auto& c : cases) {
        StartupRun run;
        run.digest = std::string(64, 'f');
        if (c.skip_launcher_setting) write_file(run.data / "kestrune.ini", "skip_launcher=1\n");
        std::vector<std::string> words{"kestrune"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        if (c.with_rom) words.push_back("demo.z64");
        // Quitting in the launcher ends with 0; a start without it fails the ROM check.
        EXPECT_EXIT(
            {
                if (c.outside_launcher) setenv("YARROWGATE", "1", 1);
                else unsetenv("YARROWGATE");
                if (chdir(run.data.path.c_str()) != 0) _exit(99);
                run.run_child(words, quitting_launcher);
            },
            testing::ExitedWithCode(c.launcher_shown ? 100 : 101), "")
            << c.name;
    }
}

TEST(Startup, LauncherGetsTheCommandLineRomMadeAbsolute) {
    StartupRun run;
    unsetenv("YARROWGATE");
    EXPECT_EXIT(
        {
            if (chdir(run.data.path.c_str()) != 0) _exit(99);
            run.run_child({"kestrune", "demo.z64"}, quitting_launcher);
        },
        testing::ExitedWithCode(100), "LAUNCHER rom=" + (run.data / "demo.z64").string() + "\nstart-up ended with 0");
    // Quitting in the launcher writes no settings.
    EXPECT_FALSE(fs::exists(run.data / "kestrune.ini"));
}

TEST(Startup, RomOfAnotherGameEndsWithCodeOne) {
    StartupRun run;
    run.digest = std::string(64, 'f');
    EXPECT_EXIT(run.run_child({"kestrune", "--background", run.rom.string()}), testing::ExitedWithCode(101),
                "start-up ended with 1");
}

TEST(Startup, MissingModuleWithoutTheBuildKitEndsWithCodeOne) {
    StartupRun run;
    fs::remove(run.data / "kestrune_game.so");
    EXPECT_EXIT(run.run_child({"kestrune", "--background", run.rom.string()}), testing::ExitedWithCode(101),
                "ROM .* \\(SHA-256 verified\\)\nERROR: The game module is missing:");
}

TEST(Startup, ModuleThatCannotBeCheckedEndsWithCodeOne) {
    // A link to itself: the existence test fails with an error other than "not found".
    StartupRun run;
    fs::remove(run.data / "kestrune_game.so");
    fs::create_symlink("kestrune_game.so", run.data / "kestrune_game.so");
    EXPECT_EXIT(run.run_child({"kestrune", "--background", run.rom.string()}), testing::ExitedWithCode(101),
                "ROM .* \\(SHA-256 verified\\)\nERROR: The game files could not be checked: .*exists");
}

// A data folder that cannot be made or written is a start-up error like any other, said
// on standard error (the log would be in that folder) and in the message box.
TEST(Startup, DataFolderThatCannotBeUsedEndsWithCodeOne) {
    StartupRun run;
    write_file(run.data / "a-file", "");
    const struct {
        fs::path folder;
        const char* message;
    } cases[] = {
        {run.data / "a-file" / "data", "ERROR: The data folder cannot be made:\n.*/a-file/data\n\nNot a directory\\."},
        {"/proc", "ERROR: The data folder cannot be written:\n/proc\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(run.run_child({"kestrune", "--background", run.rom.string()}, nullptr, c.folder),
                    testing::ExitedWithCode(101), c.message)
            << c.folder;
    }
}

// Something in the data folder where a folder for cartridge saves would go does not stop
// the game: it has no cartridge save.
TEST(Startup, AFileWhereTheSaveFolderWouldGoDoesNotStopTheGame) {
    StartupRun run;
    write_file(run.data / "kestrune_data", "not a folder");
    EXPECT_EXIT(run.run_child({"kestrune", "--background", run.rom.string(), "--dump-ram", "0:" + run.dump.string(),
                               "--dump-ram", "0:" + run.sentinel.string()}),
                testing::ExitedWithCode(0), "RAMDUMP poll=0 vi=0 .*ram\\.bin");
    EXPECT_EQ(read_file(run.data / "kestrune_data"), "not a folder");
}

// A first-start build that stands in for the real one: it installs the synthetic module,
// and a quit request (Ctrl+C, the window closed) arrives while it runs.
fs::path build_target;
bool build_with_a_quit(Settings&, std::string&) {
    fs::copy_file(KESTRUNE_SYNTHETIC_GAME, build_target);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    return true;
}
bool background_build_with_a_quit(const gamemodule::BuildPaths&, const fs::path&, std::string& error) {
    Settings unused;
    return build_with_a_quit(unused, error);
}
bool kit_present(const gamemodule::BuildPaths&) { return true; }

TEST(Startup, AQuitDuringTheFirstStartBuildEndsTheProgramAfterTheBuild) {
    for (bool background : {false, true}) {
        StartupRun run;
        fs::remove(run.data / "kestrune_game.so");
        build_target = run.data / "kestrune_game.so";
        std::vector<std::string> words{"kestrune", run.rom.string(), "--dump-ram", "0:" + run.sentinel.string()};
        if (background) words.push_back("--background");
        // Started, the game would write its RAM dump and end on the watcher's SIGTERM (0).
        EXPECT_EXIT(
            {
                unsetenv("YARROWGATE");
                StartupServices services;
                services.run_setup_window = build_with_a_quit;
                services.build_in_background = background_build_with_a_quit;
                run.run_child(words, nullptr, {}, &services, kit_present);
            },
            testing::ExitedWithCode(100),
            "QUIT requested while the game files were prepared: the game does not start\nstart-up ended with 0")
            << (background ? "--background" : "setup window");
        EXPECT_TRUE(fs::exists(build_target));
        EXPECT_FALSE(fs::exists(run.sentinel));
    }
}

TEST(Startup, MalformedDumpValueEndsBeforeTheLog) {
    StartupRun run;
    // Started as the outside launcher starts it, the log would be a file: it is never opened.
    // The variable is set in the child only, so that later tests log to standard error.
    EXPECT_EXIT(
        {
            setenv("YARROWGATE", "1", 1);
            run.run_child({"kestrune", "--background", "--dump-dl", "120"});
        },
        testing::ExitedWithCode(101), "ERROR: --dump-ram/--dump-dl TIME:PATH\nstart-up ended with 1");
    EXPECT_FALSE(fs::exists(run.data / "kestrune.log"));
}

} // namespace
