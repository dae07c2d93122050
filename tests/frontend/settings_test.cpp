/*
 * Checks the settings file and what is done with its contents, in two halves. The file half writes
 * text into a temporary folder, loads it into a Settings and compares fields, or saves a Settings
 * and compares the bytes on disk; forked children take the cases that may block, hit a process
 * limit or race. The applying half replaces every outside effect by a callback that appends a line
 * to one shared log, which a test must clear before the call whose effects it compares. Those
 * comparisons cover the order of the effects as well as their content, while RunOptions, the live
 * Settings and the display state are checked directly.
 */
#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/apply_settings.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Ten counts the comment line at the top plus nine keys. The text is compared byte for byte, so
// the key order, the version in the header and the final line feed all matter; the round-trip test
// below repeats the same header.
const std::string ten_default_lines =
    "# KestruneRecomp settings (written by version 0.1.2)\n"
    "rom=\n"
    "window_mode=0\n"
    "widescreen=1\n"
    "resolution=0\n"
    "msaa=0\n"
    "skip_launcher=0\n"
    "master_volume=100\n"
    "audio_device=\n"
    "render_gpu=\n";

// Loading must not need the file to exist: the missing file gives a full set of defaults, and
// saving those untouched creates it. The cheats and the other keys are empty, so no line follows
// the nine fixed keys.
TEST(SettingsFile, MissingFileReadsAsDefaultsAndFirstSaveWritesTheTenFixedLines) {
    TempFolder dir;
    const Settings s = load_settings(dir / "kestrune.ini");
    EXPECT_EQ(s.rom, "");
    EXPECT_EQ(s.window_mode, 0);
    EXPECT_TRUE(s.widescreen);
    EXPECT_EQ(s.resolution, 0);
    EXPECT_EQ(s.msaa, 0);
    EXPECT_FALSE(s.skip_launcher);
    EXPECT_EQ(s.master_volume, 100);
    EXPECT_TRUE(s.cheats.empty());
    EXPECT_TRUE(s.other_keys.empty());

    ASSERT_TRUE(save_settings(s, dir / "kestrune.ini"));
    EXPECT_EQ(read_file(dir / "kestrune.ini"), ten_default_lines);
}

// One file text and the expectations on what it loads as. The check is a function because each
// case looks at different fields.
struct ReadCase {
    std::string file;
    std::function<void(const Settings&)> check;
};

// Runs each text through a real file in a folder of its own, so no case sees another's settings.
TEST(SettingsFile, ReadsEveryKeyByItsRule) {
    using Keys = std::map<std::string, std::string>;
    // The short cases pin down three rules. The old key fullscreen=1 means window_mode 1, but an
    // explicit window_mode wins whether it comes before or after. Numbers out of range go to the
    // nearest limit: volume 250 becomes 100 and -5 becomes 0, window mode 7 becomes 2 and -1
    // becomes 0. For the switches, words such as "true" and "yes" do not count as on.
    const std::vector<ReadCase> cases = {
        {"rom=/games/VXL Kestrune (USA).z64\nwindow_mode=2\nwidescreen=0\nresolution=960\nmsaa=8\n"
         "skip_launcher=1\nmaster_volume=35\naudio_device=USB Audio\nrender_gpu=llvmpipe\n",
         [](const Settings& s) {
             // Spaces and brackets in a path need no quoting; the value runs to the end of the
             // line.
             EXPECT_EQ(s.rom, "/games/VXL Kestrune (USA).z64");
             EXPECT_EQ(s.window_mode, 2);
             EXPECT_FALSE(s.widescreen);
             EXPECT_EQ(s.resolution, 960);
             EXPECT_EQ(s.msaa, 8);
             EXPECT_TRUE(s.skip_launcher);
             EXPECT_EQ(s.master_volume, 35);
             EXPECT_EQ(s.audio_device, "USB Audio");
             EXPECT_EQ(s.render_gpu, "llvmpipe");
         }},
        {"fullscreen=1\n", [](const Settings& s) { EXPECT_EQ(s.window_mode, 1); }},
        {"fullscreen=1\nwindow_mode=0\n", [](const Settings& s) { EXPECT_EQ(s.window_mode, 0); }},
        {"window_mode=2\nfullscreen=1\n", [](const Settings& s) { EXPECT_EQ(s.window_mode, 2); }},
        {"fullscreen=yes\n", [](const Settings& s) { EXPECT_EQ(s.window_mode, 0); }},
        {"master_volume=250\n", [](const Settings& s) { EXPECT_EQ(s.master_volume, 100); }},
        {"master_volume=-5\n", [](const Settings& s) { EXPECT_EQ(s.master_volume, 0); }},
        {"window_mode=7\n", [](const Settings& s) { EXPECT_EQ(s.window_mode, 2); }},
        {"window_mode=-1\n", [](const Settings& s) { EXPECT_EQ(s.window_mode, 0); }},
        {"resolution=abc\nmsaa=4x\n", [](const Settings& s) {
             // Text without a leading number reads as 0, while "4x" gives 4 because the digits
             // before the first other character count.
             EXPECT_EQ(s.resolution, 0);
             EXPECT_EQ(s.msaa, 4);
         }},
        {"widescreen=true\n", [](const Settings& s) { EXPECT_FALSE(s.widescreen); }},
        {"skip_launcher=yes\n", [](const Settings& s) { EXPECT_FALSE(s.skip_launcher); }},
        {"cheat.big_head=0\ncheat.fast=1\ncheat.=1\n", [](const Settings& s) {
             // A cheat is in the set when its value is 1, so big_head=0 leaves no trace.
             // "cheat.=1" is kept as a cheat with an empty id, and none of the three lines falls
             // through to the other keys.
             EXPECT_EQ(s.cheats, (std::set<std::string>{"fast", ""}));
             EXPECT_TRUE(s.other_keys.empty());
         }},
        {"Key=1\nkey=1\n rom=x\n", [](const Settings& s) {
             // Key names are case-sensitive and not trimmed: " rom" with its leading space is an
             // unknown key, kept as it stands, and the real rom stays empty.
             EXPECT_EQ(s.other_keys, (Keys{{"Key", "1"}, {"key", "1"}, {" rom", "x"}}));
             EXPECT_EQ(s.rom, "");
         }},
        {"# comment\n; comment\n\nno equals sign\n=empty key\ndeadzone=0.2\ndeadzone=0.3\n",
         [](const Settings& s) { EXPECT_EQ(s.other_keys, (Keys{{"", "empty key"}, {"deadzone", "0.3"}})); }},
        {"update_repo=a=b\r\nmsaa=2\r\n", [](const Settings& s) {
             // The line is split at its first equals sign, so the value keeps the second one. The
             // carriage return of a CRLF ending is not part of the value.
             EXPECT_EQ(s.other_keys, (Keys{{"update_repo", "a=b"}}));
             EXPECT_EQ(s.msaa, 2);
         }},
        {"render_gpu= spaced \nlast=no line feed", [](const Settings& s) {
             // Values are not trimmed either, so a device name with outer spaces comes back
             // exactly. A last line that lacks its line feed still counts.
             EXPECT_EQ(s.render_gpu, " spaced ");
             EXPECT_EQ(get_setting(s, "last"), "no line feed");
             // An absent key gives an empty string, which a caller cannot tell from a key that is
             // present with an empty value.
             EXPECT_EQ(get_setting(s, "absent"), "");
         }},
    };
    for (const ReadCase& c : cases) {
        // Adds the file text to any failure inside the lambda, which would otherwise not show
        // which case ran.
        SCOPED_TRACE(c.file);
        TempFolder dir;
        write_file(dir / "kestrune.ini", c.file);
        c.check(load_settings(dir / "kestrune.ini"));
    }
}

// Every field gets a value other than its default, so a field that is dropped by either the save
// or the load shows up as a difference.
TEST(SettingsFile, SurvivesARoundTripUnchanged) {
    TempFolder dir;
    Settings s;
    s.rom = "/home/player/roms/VXL Kestrune (USA).v64";
    s.window_mode = 2;
    s.widescreen = false;
    s.resolution = 720;
    s.msaa = 4;
    s.skip_launcher = true;
    s.master_volume = 42;
    s.audio_device = "Built-in Audio Analog Stereo";
    s.render_gpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
    s.cheats = {"big_head", "turbo"};
    // Includes a key with a dot and a value with an equals sign, which the reader must not take
    // apart any further.
    s.other_keys = {{"deadzone", "0.25"}, {"key.A", "SPACE"}, {"pad_order", "1324"}, {"update_repo", "a=b"}};

    ASSERT_TRUE(save_settings(s, dir / "kestrune.ini"));
    const std::string first = read_file(dir / "kestrune.ini");
    // The layout has three parts: the fixed keys in their set order, then one cheat line for each
    // enabled id, then the other keys. The last two come out sorted, since they are held in a set
    // and a map.
    EXPECT_EQ(first,
              "# KestruneRecomp settings (written by version 0.1.2)\n"
              "rom=/home/player/roms/VXL Kestrune (USA).v64\n"
              "window_mode=2\nwidescreen=0\nresolution=720\nmsaa=4\nskip_launcher=1\nmaster_volume=42\n"
              "audio_device=Built-in Audio Analog Stereo\nrender_gpu=llvmpipe (LLVM 15.0.6, 256 bits)\n"
              "cheat.big_head=1\ncheat.turbo=1\n"
              "deadzone=0.25\nkey.A=SPACE\npad_order=1324\nupdate_repo=a=b\n");

    const Settings back = load_settings(dir / "kestrune.ini");
    EXPECT_EQ(back.rom, s.rom);
    EXPECT_EQ(back.window_mode, s.window_mode);
    EXPECT_EQ(back.widescreen, s.widescreen);
    EXPECT_EQ(back.resolution, s.resolution);
    EXPECT_EQ(back.msaa, s.msaa);
    EXPECT_EQ(back.skip_launcher, s.skip_launcher);
    EXPECT_EQ(back.master_volume, s.master_volume);
    EXPECT_EQ(back.audio_device, s.audio_device);
    EXPECT_EQ(back.render_gpu, s.render_gpu);
    EXPECT_EQ(back.cheats, s.cheats);
    EXPECT_EQ(back.other_keys, s.other_keys);

    // Saving what was just loaded must give the same bytes; otherwise the file would drift a
    // little with each start and save.
    ASSERT_TRUE(save_settings(back, dir / "kestrune.ini"));
    EXPECT_EQ(read_file(dir / "kestrune.ini"), first);
}

// Load followed by save brings a file into its standard form. The old fullscreen key comes back as
// window_mode=1, a cheat set to 0 disappears, and CRLF endings become plain line feeds.
TEST(SettingsFile, HandEditedFileLosesCommentsAndLegacyKeysButKeepsEveryOtherLine) {
    TempFolder dir;
    write_file(dir / "kestrune.ini",
               "# mine\r\nfullscreen=1\r\ncheat.big_head=0\r\ncheat.turbo=1\r\nzeta=1\r\nalpha=2\r\n");
    ASSERT_TRUE(save_settings(load_settings(dir / "kestrune.ini"), dir / "kestrune.ini"));
    const std::string text = read_file(dir / "kestrune.ini");
    EXPECT_EQ(text.find("# mine"), std::string::npos);
    EXPECT_EQ(text.find("fullscreen"), std::string::npos);
    EXPECT_EQ(text.find("big_head"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("window_mode=1\n"), std::string::npos);
    // One search covers three adjoining lines, so it checks the order too: the file had zeta
    // before alpha, and the sorted map turns them round.
    EXPECT_NE(text.find("cheat.turbo=1\nalpha=2\nzeta=1\n"), std::string::npos);
}

// The format has no escaping, so an entry that cannot be written on one line and read back the
// same is left out. The other entries are still written, and the save reports false.
TEST(SettingsFile, ALineBreakInAValueOrKeyCannotInjectASecondKey) {
    TempFolder dir;
    Settings s;
    // Written as it is, this value would take up three lines, and the next load would read the
    // second and third as settings of their own.
    s.rom = "/tmp/evil\nskip_launcher=1\nupdate_repo=attacker/repo.z64";
    // A lone carriage return at the end is refused as well: the reader would take it for part of a
    // CRLF ending and drop it.
    s.audio_device = "speaker\r";
    s.cheats = {"x=0\nmaster_volume=0"};
    // "rom=other" has no line break, but its line would be "rom=other=1", which splits at the
    // first equals sign and would set rom to "other=1".
    s.other_keys = {{"update_repo", "owner/repo\nrender_gpu=bad"}, {"rom=other", "1"}, {"deadzone", "0.3"}};

    std::string error;
    testing::internal::CaptureStderr();
    // False here does not mean that nothing was written: the file exists afterwards, without the
    // refused entries. Standard error is captured around the call because each of the refused
    // fields checked below gets its own log line.
    EXPECT_FALSE(save_settings(s, dir / "kestrune.ini", &error));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("rom"), std::string::npos) << error;
    EXPECT_NE(log.find("SETTINGS rom not saved"), std::string::npos) << log;
    EXPECT_NE(log.find("SETTINGS audio_device not saved"), std::string::npos) << log;

    // Everything that could be written safely was; nothing else came in.
    const Settings back = load_settings(dir / "kestrune.ini");
    // The refused fields are back at their defaults, and the keys embedded in their values
    // (skip_launcher, master_volume, render_gpu) have not changed either.
    EXPECT_EQ(back.rom, "");
    EXPECT_FALSE(back.skip_launcher);
    EXPECT_EQ(back.audio_device, "");
    EXPECT_EQ(back.master_volume, 100);
    EXPECT_EQ(back.render_gpu, "");
    EXPECT_TRUE(back.cheats.empty());
    EXPECT_EQ(back.other_keys, (std::map<std::string, std::string>{{"deadzone", "0.3"}}));
}

// In a child: a save that a 4 KiB file-size limit cuts short. 0 when it fails as it
// should, leaving the old file (msaa 8) alone in its folder.
int save_past_a_size_limit(const std::filesystem::path& file, const std::filesystem::path& folder) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead, and that is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The hard limit is lowered too, and an ordinary process cannot raise it again. This must
    // therefore run in a child, or later tests would inherit the limit.
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    Settings big;
    big.msaa = 16;
    // 8192 bytes in one value cannot fit under the 4096-byte limit, however short the other lines
    // are.
    big.other_keys["padding"] = std::string(8192, 'x');
    std::string error;
    const bool saved = save_settings(big, file, &error);
    // One entry in the folder means that only the old file is there; a partly written temporary
    // file would make it two.
    const bool alone = std::distance(std::filesystem::directory_iterator(folder), {}) == 1;
    return !saved && error == "cannot write " + file.string() && load_settings(file).msaa == 8 && alone ? 0 : 1;
}

// The first save creates the file and the second replaces an existing one, two different
// situations for the final step. The file must hold msaa 8 before the child runs, because the
// child looks for that value after its failed save.
TEST(SettingsFile, SaveReplacesTheFileInOneStepAndLeavesTheOldOneWhenWritingFails) {
    TempFolder dir;
    const auto file = dir / "kestrune.ini";
    Settings s;
    s.msaa = 2;
    ASSERT_TRUE(save_settings(s, file));
    s.msaa = 8;
    ASSERT_TRUE(save_settings(s, file));
    EXPECT_EQ(load_settings(file).msaa, 8);
    EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.path), {}),
              std::vector<std::filesystem::path>{file}) << "no temporary file stays behind";

    // Writing fails half-way (a file-size limit, the disk full): the old file stays whole
    // and the temporary file goes.
    EXPECT_EXIT(_exit(save_past_a_size_limit(file, dir.path)), testing::ExitedWithCode(0), "");

    // A settings file in a folder that does not exist is not written, silently.
    EXPECT_FALSE(save_settings(s, dir / "missing" / "kestrune.ini"));
}

// Two children save to the same path again and again while the parent keeps loading it. If saving
// wrote into the file in place, or both writers shared one temporary file, a load could see a
// mixture or a file cut short.
TEST(SettingsFile, TwoProcessesSavingAtOnceLeaveOneWholeFile) {
    TempFolder dir;
    const auto file = dir / "kestrune.ini";
    // Each writer's file is long enough that writing it takes a while, and every value of
    // it names the writer.
    auto writer = [&](char id) {
        // Only the letter differs between the writers: 2000 keys, each with 40 times 'a' or 40
        // times 'b'. A whole file thus has 2000 keys with one common value.
        Settings s;
        for (int i = 0; i < 2000; ++i) s.other_keys["key" + std::to_string(i)] = std::string(40, id);
        for (int round = 0; round < 100; ++round)
            if (!save_settings(s, file)) _exit(1);
        // _exit ends the child here without running destructors or the test framework's own
        // shutdown, so the copied folder object does nothing in the child. The child also never
        // returns into the loop that forks.
        _exit(0);
    };
    std::vector<pid_t> writers;
    for (char id : {'a', 'b'}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) writer(id);
        writers.push_back(pid);
    }
    int mixed = 0, short_files = 0, reads = 0;
    auto check = [&] {
        const Settings s = load_settings(file);
        // Before the first save the file is missing and loads as defaults, so an empty map is not
        // counted as a damaged read.
        if (s.other_keys.empty()) return;   // not written yet
        ++reads;
        if (s.other_keys.size() != 2000) ++short_files;
        const std::string first = s.other_keys.begin()->second;
        for (const auto& [key, value] : s.other_keys)
            if (value != first) {
                // Leaving the loop at the first difference makes this a count of mixed files, not
                // of mixed values.
                ++mixed;
                break;
            }
    };
    // waitpid with WNOHANG returns 0 while the child still runs, so the parent loads the file in a
    // loop until each writer ends. Writers that have already ended are simply collected.
    for (pid_t pid : writers) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) check();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every save succeeds";
    }
    // A last load after both writers are done: it makes sure of at least one read even if they
    // finished before the polling began.
    check();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(short_files, 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary file stays behind";
}

// Someone may keep the real file elsewhere and link to it. Renaming a new file onto the link's own
// path would replace the link, so the save has to work on the target.
TEST(SettingsFile, ALinkedSettingsFileStaysALink) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "dotfiles");
    const auto file = dir / "kestrune.ini";
    // The relative target is resolved from the folder that holds the link. It does not exist yet,
    // so the first save must create it through the dangling link and the second must replace it.
    std::filesystem::create_symlink("dotfiles/kestrune.ini", file);   // not there yet
    Settings s;
    s.msaa = 4;
    ASSERT_TRUE(save_settings(s, file));
    s.msaa = 8;
    ASSERT_TRUE(save_settings(s, file));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    // Reading by both paths shows that the new value reached the target and that the link still
    // leads to it.
    EXPECT_EQ(load_settings(dir / "dotfiles" / "kestrune.ini").msaa, 8);
    EXPECT_EQ(load_settings(file).msaa, 8);
}

// A named pipe, a folder or a device where the settings file should be is neither read
// (which would wait for a writer forever) nor replaced, and a line says so.
TEST(SettingsFile, SomethingOtherThanAFileIsNeitherReadNorReplaced) {
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.ini").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder.ini");
    // The link leads to the pipe, so a check that looked only at the link itself, without
    // following it, would miss this case.
    std::filesystem::create_symlink("pipe.ini", dir / "link.ini");
    std::vector<const char*> names = {"pipe.ini", "folder.ini", "link.ini"};
    // A device node of the test's own (the null device's numbers), never the system's
    // /dev/null: a regression would replace whatever file the test names. Making one needs
    // the right to, so without it the case is left out.
    if (::mknod((dir / "device.ini").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) names.push_back("device.ini");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = dir / name;
        // Each case runs in a child because opening a pipe can block; the alarm then kills the
        // child, which does not count as exit code 0. Code 2 means the load did not give the
        // defaults, 3 that the save claimed success. The pattern wants both messages, the load's
        // before the save's.
        EXPECT_EXIT(
            {
                alarm(10);   // a read or write that waits ends the child
                Settings s = load_settings(file);
                if (s.master_volume != 100) _exit(2);
                s.master_volume = 5;
                _exit(save_settings(s, file) ? 3 : 0);
            },
            testing::ExitedWithCode(0), "SETTINGS .* not read \\(not a regular file\\): the defaults are used\n"
                                        "SETTINGS .* not saved: not a regular file\n");
    }
    // The nodes must still be of the same kind after the attempts, so a refused save has not
    // swapped one for a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
}

// ---------------------------------------------------------------- applying

struct EffectLog {
    // The effects in the order they were called, one text line each, so that a whole sequence can
    // be compared at once.
    std::vector<std::string> calls;
};
// Global because the recording callbacks capture nothing. Entries pile up from test to test until
// someone clears them.
EffectLog effects_seen;

void note(const std::string& what) { effects_seen.calls.push_back(what); }

// Each callback notes its name and its argument. For the bindings only the number of keys is kept:
// "bindings 6" says that six other keys were passed, not which ones.
const SettingsEffects recording_effects{
    [](const std::map<std::string, std::string>& keys) { note("bindings " + std::to_string(keys.size())); },
    [](const std::set<std::string>& ids) {
        // The ids come in the set's sorted order, each with a space before it, so no cheats at all
        // gives plain "cheats".
        std::string all;
        for (const auto& id : ids) all += " " + id;
        note("cheats" + all);
    },
    [](int slot) { note("keyboard_player " + std::to_string(slot)); },
    [](bool four) { note(std::string("controllers_always_four ") + (four ? "1" : "0")); },
    [] { note("video_settings_changed"); },
    [] { note("widescreen_changed"); },
    [] { note("resize"); },
    [](int mode) { note("window_mode " + std::to_string(mode)); },
};

// One start of the program: command-line words and changes to default settings go in, expected
// options and the exact list of effects come out.
struct StartCase {
    std::vector<std::string> words;    // the command line of the run
    std::function<void(Settings&)> settings;
    std::function<void(const RunOptions&)> check;
    std::vector<std::string> calls;
};

// Values that end up in RunOptions are taken from the settings only where the command line gave
// none. Pad order, keyboard player, controllers and cheats are instead applied twice, first from
// the settings and then from the command line, so the later one counts.
TEST(ApplySettings, AtStartTheSettingsFillWhatTheCommandLineLeftOpen) {
    const std::vector<StartCase> cases = {
        {{}, [](Settings&) {},
         [](const RunOptions& o) {
             // With nothing set, -1 marks upscaling and filtering as undecided, and a scale of 0.0
             // stands for automatic resolution. Keyboard player and controllers cause no call at
             // all when their keys are absent.
             EXPECT_EQ(o.master_volume, 100);
             EXPECT_DOUBLE_EQ(o.resolution_scale, 0.0);
             EXPECT_EQ(o.upscale_2d, -1);
             EXPECT_EQ(o.three_point, -1);
             EXPECT_EQ(o.use_vulkan, 0);
         },
         {"bindings 0", "cheats"}},
        {{}, [](Settings& s) {
             s.master_volume = 30;
             s.audio_device = "USB";
             s.resolution = 720;
             s.msaa = 4;
             s.cheats = {"turbo"};
             s.other_keys = {{"upscale2d", "7"}, {"three_point", "5"}, {"keyboard_player", "9"},
                             {"controllers", "4"}, {"pad_order", "4321"}, {"graphics_api", "vulkan"}};
         },
         [](const RunOptions& o) {
             EXPECT_EQ(o.master_volume, 30);
             EXPECT_EQ(o.audio_device, "USB");
             // The setting counts lines and the option is a multiple of 240: 720 / 240 = 3.0.
             EXPECT_DOUBLE_EQ(o.resolution_scale, 3.0);
             EXPECT_EQ(o.msaa, 4);
             // Too large values are cut to the highest choice: 7 becomes 2 here, and 5 becomes 1
             // for the filtering below. Keyboard player 9 becomes 4, which is slot 3 counted from
             // zero.
             EXPECT_EQ(o.upscale_2d, 2);
             EXPECT_EQ(o.three_point, 1);
             // The digits are player numbers from 1, the array holds slots from 0: "4321" becomes
             // 3, 2, 1, 0.
             EXPECT_EQ(std::vector<int>(o.pad_order, o.pad_order + 4), (std::vector<int>{3, 2, 1, 0}));
             EXPECT_EQ(o.use_vulkan, 1);
         },
         {"bindings 6", "cheats turbo", "keyboard_player 3", "controllers_always_four 1"}},
        {{}, [](Settings& s) {
             s.other_keys = {{"upscale2d", "-1"}, {"three_point", "0"}, {"keyboard_player", "x"},
                             {"controllers", "auto"}, {"pad_order", "1123"}, {"graphics_api", "d3d12"}};
         },
         [](const RunOptions& o) {
             EXPECT_EQ(o.upscale_2d, -1);
             EXPECT_EQ(o.three_point, 0);
             // "1123" names pad 1 twice and is not a permutation, so the usual order stays. The
             // unreadable keyboard player "x" still causes a call, with slot 0, unlike a missing
             // key.
             EXPECT_EQ(std::vector<int>(o.pad_order, o.pad_order + 4), (std::vector<int>{0, 1, 2, 3}));
             EXPECT_EQ(o.use_vulkan, 0);
         },
         {"bindings 6", "cheats", "keyboard_player 0", "controllers_always_four 0"}},
        // The command line wins for resolution, MSAA, upscaling, filtering and the API.
        {{"--resolution", "2", "--msaa", "8", "--upscale-2d", "original", "--three-point", "off", "--graphics-api",
          "d3d12"},
         [](Settings& s) {
             s.resolution = 1080;
             s.msaa = 4;
             s.other_keys = {{"upscale2d", "2"}, {"three_point", "1"}, {"graphics_api", "vulkan"}};
         },
         [](const RunOptions& o) {
             // On the command line the number is the scale itself, so 2 means 2.0 and is not
             // divided like the setting.
             EXPECT_DOUBLE_EQ(o.resolution_scale, 2.0);
             EXPECT_EQ(o.msaa, 8);
             EXPECT_EQ(o.upscale_2d, 0);
             EXPECT_EQ(o.three_point, 0);
             EXPECT_EQ(o.use_vulkan, 0);
         },
         {"bindings 3", "cheats"}},
        // ... and its pad order, keyboard player, controllers and cheats come after the settings.
        {{"--pad-order", "2143", "--keyboard-player", "2", "--controllers", "1", "--cheat", "fast"},
         [](Settings& s) {
             s.cheats = {"turbo"};
             s.other_keys = {{"keyboard_player", "4"}, {"controllers", "4"}, {"pad_order", "4321"}};
         },
         [](const RunOptions& o) {
             // The command line's "2143" gives 1, 0, 3, 2 and replaces the settings' order. The
             // log shows both rounds: slot 3 from the settings' player 4, then slot 1 from the
             // command line's player 2.
             EXPECT_EQ(std::vector<int>(o.pad_order, o.pad_order + 4), (std::vector<int>{1, 0, 3, 2}));
         },
         {"bindings 3", "cheats turbo", "keyboard_player 3", "controllers_always_four 1", "keyboard_player 1",
          "controllers_always_four 0", "cheats fast"}},
        {{"--pad-order", "12345", "--keyboard-player", "0"}, [](Settings& s) { s.other_keys = {{"pad_order", "4321"}}; },
         [](const RunOptions& o) {
             // Five digits are no valid order, so the one from the settings stays. Keyboard player
             // 0 is passed over without a call; neither word makes the parsing fail.
             EXPECT_EQ(std::vector<int>(o.pad_order, o.pad_order + 4), (std::vector<int>{3, 2, 1, 0}));
         },
         {"bindings 1", "cheats"}},
    };
    for (const StartCase& c : cases) {
        std::vector<std::string> words{"kestrune"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        RunOptions options;
        CommandLineExtras extras;
        std::string error;
        ASSERT_TRUE(parse_run_options(words, options, extras, {}, error));
        Settings s;
        c.settings(s);
        effects_seen.calls.clear();
        // The order of these two calls matters: the settings go first so that the command line has
        // the last word. Both write to the same options and the same log.
        apply_settings_at_start(s, extras, options, recording_effects);
        apply_command_line_overrides(extras, options, recording_effects);
        c.check(options);
        EXPECT_EQ(effects_seen.calls, c.calls);
    }
}

// The blocks build on each other: each call stores the edited settings in live, and the next block
// edits a copy of that. Moving a block changes what counts as a difference in the blocks after it.
TEST(ApplySettings, FromTheMenuAppliesWhatChangedAndSavesTheFile) {
    TempFolder dir;
    RunOptions o;
    Settings live;
    live.other_keys = {{"upscale2d", "-1"}};

    // Only widescreen differs: the window is resized, the renderer is not asked to reload.
    {
        LiveDisplayState display{false, 0};
        Settings edited = live;
        edited.widescreen = false;
        effects_seen.calls.clear();
        apply_settings(live, display, edited, o, recording_effects, dir / "kestrune.ini");
        // Bindings and cheats are handed over even though neither changed; only the display
        // effects depend on a difference.
        EXPECT_EQ(effects_seen.calls, (std::vector<std::string>{"bindings 1", "cheats", "widescreen_changed", "resize"}));
        EXPECT_FALSE(load_settings(dir / "kestrune.ini").widescreen);
        EXPECT_FALSE(live.widescreen);
    }
    // In fullscreen the window keeps its size.
    {
        LiveDisplayState display{true, 1};
        Settings edited = live;
        edited.widescreen = true;
        effects_seen.calls.clear();
        apply_settings(live, display, edited, o, recording_effects, dir / "kestrune.ini");
        EXPECT_EQ(effects_seen.calls, (std::vector<std::string>{"bindings 1", "cheats", "widescreen_changed"}));
    }
    // A video change: the menu's "-1" for upscale2d reads as 0 here (at start it stays -1).
    {
        // Sets the settings' mode to match the fullscreen display, so that the edit to 0 below is
        // a real change of mode.
        live.window_mode = 1;
        LiveDisplayState display{true, 1};
        Settings edited = live;
        edited.resolution = 480;
        edited.msaa = 2;
        edited.master_volume = 55;
        edited.window_mode = 0;
        edited.other_keys = {{"upscale2d", "-1"}, {"three_point", "0"}, {"keyboard_player", "2"},
                             {"controllers", "4"}, {"pad_order", "1324"}};
        effects_seen.calls.clear();
        apply_settings(live, display, edited, o, recording_effects, dir / "kestrune.ini");
        // Resolution, MSAA and filtering together cause a single video_settings_changed. The
        // window switch comes last, and the new volume leaves no entry since it only goes into the
        // options.
        EXPECT_EQ(effects_seen.calls,
                  (std::vector<std::string>{"bindings 5", "keyboard_player 1", "controllers_always_four 1", "cheats",
                                            "video_settings_changed", "window_mode 0"}));
        EXPECT_DOUBLE_EQ(o.resolution_scale, 2.0);
        EXPECT_EQ(o.msaa, 2);
        EXPECT_EQ(o.upscale_2d, 0);
        EXPECT_EQ(o.three_point, 0);
        EXPECT_EQ(o.master_volume, 55);
        EXPECT_EQ(std::vector<int>(o.pad_order, o.pad_order + 4), (std::vector<int>{0, 2, 1, 3}));
        // The display state is updated in place by the call, so the caller's own copy follows the
        // switch.
        EXPECT_FALSE(display.fullscreen);
        EXPECT_EQ(display.window_mode, 0);
        EXPECT_EQ(load_settings(dir / "kestrune.ini").resolution, 480);
    }
    // Resolution back to automatic and the filtering keys removed.
    {
        LiveDisplayState display{false, 0};
        Settings edited = live;
        edited.resolution = 0;
        edited.other_keys.erase("upscale2d");
        edited.other_keys.erase("three_point");
        apply_settings(live, display, edited, o, recording_effects, dir / "kestrune.ini");
        // Removing a key is not the same as setting it: without upscale2d the option returns to
        // -1, whereas "-1" written in the settings gave 0 above.
        EXPECT_DOUBLE_EQ(o.resolution_scale, 0.0);
        EXPECT_EQ(o.upscale_2d, -1);
        EXPECT_EQ(o.three_point, -1);
    }
}

// What decides is whether the edited mode differs from the mode in the live settings, not from the
// display state, which F11 or the command line may have changed on its own.
TEST(ApplySettings, FromTheMenuTheWindowSwitchesWhenTheSettingsWindowModeChanges) {
    TempFolder dir;
    struct Case {
        const char* what;
        int live_mode;                  // Settings::window_mode before the menu opened
        // In the first case the display already remembers mode 1 while windowed; comparing the
        // choice with that would find no difference and never switch. In the second, mode 0 was
        // not newly chosen, so the fullscreen window must stay.
        LiveDisplayState display;       // main's display state
        int edited_mode;
        LiveDisplayState expected;
        std::vector<std::string> calls;
    } cases[] = {
        {"windowed after F11 remembers borderless; borderless chosen", 0, {false, 1}, 1, {true, 1},
         {"window_mode 1"}},
        {"fullscreen from --fullscreen or big picture; nothing chosen", 0, {true, 1}, 0, {true, 1}, {}},
        {"windowed after F11 remembers exclusive; nothing chosen", 0, {false, 2}, 0, {false, 2}, {}},
        {"exclusive to borderless", 2, {true, 2}, 1, {true, 1}, {"window_mode 1"}},
        {"borderless to windowed", 1, {true, 1}, 0, {false, 0}, {"window_mode 0"}},
        {"exclusive kept", 2, {true, 2}, 2, {true, 2}, {}},
    };
    for (const Case& c : cases) {
        RunOptions o;
        Settings live;
        live.window_mode = c.live_mode;
        Settings edited = live;
        edited.window_mode = c.edited_mode;
        LiveDisplayState display = c.display;
        effects_seen.calls.clear();
        apply_settings(live, display, edited, o, recording_effects, dir / "kestrune.ini");
        // Keeps only the window switches, as bindings and cheats are logged on each call whatever
        // the mode.
        std::vector<std::string> switches;
        for (const std::string& call : effects_seen.calls)
            if (call.starts_with("window_mode")) switches.push_back(call);
        EXPECT_EQ(switches, c.calls) << c.what;
        EXPECT_EQ(display.fullscreen, c.expected.fullscreen) << c.what;
        EXPECT_EQ(display.window_mode, c.expected.window_mode) << c.what;
        // The live settings take over the chosen mode even when the display keeps another one.
        EXPECT_EQ(live.window_mode, c.edited_mode) << c.what;
    }
}

} // namespace
