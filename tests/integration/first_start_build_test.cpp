// The first-start build for real: a fresh program folder with the build kit, the program's
// --prepare command on the demo ROM (GuestRecomp, UcodeRecomp and the whole compile with
// the kit's zig), a second --prepare that finds the module built, and the built module
// loaded through the loader and started as the program starts it, up to its first frame,
// and the two graphics tasks after it captured for the renderer's tests (the demo_capture
// fixture: tests/support/frame_capture.h), with the widescreen hooks recording what the
// generated code hands them. Then the program itself: in the background the
// first start builds the module, boots and dumps RAM, ended by SIGTERM; started by a
// player, the launcher's PLAY starts the game.
#include <gtest/gtest.h>

#include <elf.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "frontend/src/startup/game_start_thread.h"
#include "gamemodule/module_loader.h"
#include "guestos/src/callbacks.h"
#include "guestos/src/function_table.h"
#include "guestos/src/process_flags.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_settings.h"
#include "kestrune/build_config.h"
#include "platform/child_process.h"
#include "runtime/src/rom_image.h"
#include "runtime/src/runtime_start.h"
#include "tests/frontend/synthetic_rom.h"
#include "tests/support/demo_files.h"
#include "tests/support/fake_callbacks.h"
#include "tests/support/frame_capture.h"
#include "tests/support/test_rdram.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t boot_marker_address = 0x800A3880;
constexpr uint32_t boot_marker = 0x4B455354;  // "KEST"
constexpr uint32_t code_rom_offset = 0x1000;
constexpr uint32_t code_address = 0x80000400;
constexpr uint32_t boot_copy_size = 0x100000;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program folder as an installation has it: the program, its export list, the demo ROM
// and the build kit. The zig toolchain is linked, not copied (it finds its library beside
// its real path); everything the build writes lands in this folder.
fs::path make_program_folder(const std::string& name) {
    const fs::path source = KESTRUNE_PROGRAM_DIR;
    const fs::path folder = fs::path(TEST_SCRATCH_DIR) / (name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "tools");
    for (const char* file : {"kestrune", "kestrune.exports", "demo.z64"}) fs::copy(source / file, folder / file);
    fs::copy(source / "setup", folder / "setup", fs::copy_options::recursive);
    for (const char* tool : {"GuestRecomp", "UcodeRecomp"}) fs::copy(source / "tools" / tool, folder / "tools" / tool);
    fs::create_directory_symlink(source / "tools" / "zig", folder / "tools" / "zig");
    return folder;
}

// The libraries a shared object names in its dynamic section (DT_NEEDED), in order.
std::vector<std::string> needed_libraries(const fs::path& file) {
    const std::string image = read_file(file);
    std::vector<std::string> names;
    Elf64_Ehdr header;
    if (image.size() < sizeof header) return names;
    std::memcpy(&header, image.data(), sizeof header);
    auto section = [&](size_t i) {
        Elf64_Shdr sh{};
        const size_t at = header.e_shoff + i * sizeof sh;
        if (at + sizeof sh <= image.size()) std::memcpy(&sh, image.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = dynamic.sh_offset; at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_NEEDED) names.emplace_back(image.c_str() + strings.sh_offset + entry.d_un.d_val);
        }
    }
    return names;
}

struct PrepareRun {
    int code = -1;
    std::vector<std::string> lines;
};

PrepareRun prepare_rom(const fs::path& folder, const std::string& rom) {
    std::string error;
    const std::optional<platform::ChildOutput> out =
        platform::run_program_for_output((folder / "kestrune").string(), {"--prepare", rom}, error);
    EXPECT_TRUE(out) << error;
    if (!out) return {};
    return {out->exit_status, lines_of(out->output)};
}

PrepareRun prepare(const fs::path& folder) { return prepare_rom(folder, "demo.z64"); }

// The outside launcher's variables would move the data folder away from the program's.
void unset_launcher_environment() {
    unsetenv("YARROWGATE");
    unsetenv("YARROWGATE_DATA");
    unsetenv("YARROWGATE_MODE");
}

// A start as the program makes it: the module's RSP entries and host callback, the ROM
// handed to the runtime, then the Game Start Thread (the runtime's threads, the boot copy
// and boot words, the module's entry).
void start_game(const GameModuleApi* api, test_support::TestRdram* rdram, std::vector<uint8_t> rom) {
    static const GameModuleHostCallbacks host{gamemodule::rsp_microcode_for_task};
    api->rsp_init();
    api->set_host_callbacks(&host);
    guestos::RspCallbacks rsp;
    rsp.init = api->rsp_init;
    rsp.run_task = api->rsp_run_task;
    // The renderer captures the graphics tasks after the first; the player holds right on
    // the D-pad, so the camera moves.
    const test_support::CaptureSettings capture{test_support::demo_capture_folder(), 1, 2};
    test_support::fake_pads()[0] = {1, true, 0x0100, 0.0f, 0.0f};
    guestos::set_callbacks(rsp, test_support::capture_renderer_callbacks(capture), test_support::fake_audio_callbacks(),
                           test_support::fake_input_callbacks(), {}, test_support::fake_events_callbacks(),
                           test_support::fake_error_callbacks(), {});
    guestos::load_function_table(*api);
    runtime::set_rom_contents(std::move(rom));
    GameBootServices boot;
    boot.init_runtime = runtime::init_runtime;
    boot.copy_rom_to_rdram = runtime::copy_rom_to_rdram;
    boot.raise_game_started = [] { guestos::game_started.exchange(1); };
    std::thread(game_start_thread, rdram->base(), guestos::WindowHandle{}, api->entry, boot).detach();
}

// The sprite calls that the widescreen hooks recorded for the captured task's frame, as the
// generated code called them: each from one of the sprite dispatcher's call sites, with
// the box of the demo's sprite record (hud_draw in demo/src: kind sizes 6, 8, 10 and 4)
// and the space of the object drawing it (the HUD's ten in screen space, the tally's two
// in the world), and a list range that holds that sprite's texture rectangle. Empty when
// all holds, else what did not.
std::string check_recorded_sprite_calls(const test_support::TestRdram& rdram) {
    struct Box {
        int left, top, sizes[2];
    };
    constexpr Box boxes[12] = {{8, 8, {6, 8}},    {16, 8, {6, 8}},    {24, 8, {6, 8}},    {32, 8, {6, 8}},
                               {260, 8, {6, 10}}, {270, 8, {6, 10}},  {280, 8, {6, 10}},  {290, 8, {6, 10}},
                               {300, 8, {6, 10}}, {310, 8, {6, 10}},  {-1, 226, {4, 4}},  {156, 226, {4, 6}}};
    constexpr uint32_t dispatcher_call = 0x0C000000u | ((0x8005B770u >> 2) & 0x03FFFFFFu);
    std::string error;
    const auto symbols = test_support::read_symbol_addresses(test_support::demo_symbols_path(), error);
    const auto capture = test_support::read_frame_capture(test_support::demo_capture_path(1), error);
    if (!symbols || !capture) return error;
    auto symbol = [&](const char* name) { return symbols->count(name) ? symbols->at(name) : 0u; };
    auto word = [&](uint32_t offset) {
        uint32_t w = 0;
        std::memcpy(&w, capture->rdram.data() + (offset & 0x7FFFFCu), 4);
        return w;
    };
    const WidescreenFrame frame = take_widescreen_frame(capture->task.words[12] & 0x7FFFFFu);
    if (!frame.floorSeen) return "no floor frame for the captured list";
    if (frame.cameraX != int32_t(word(0x8015D470u))) return "camera x " + std::to_string(frame.cameraX);
    if (frame.spriteCalls.size() != 12) return std::to_string(frame.spriteCalls.size()) + " sprite calls";
    std::set<uint32_t> sites;
    for (size_t i = 0; i < 12; i++) {
        const SpriteCall& call = frame.spriteCalls[i];
        const Box& box = boxes[i];
        const int size = call.right - call.left + 1;
        const bool hud = i < 10;
        const bool ok = rdram.read32(call.caller) == dispatcher_call && sites.insert(call.caller).second &&
                        (size == box.sizes[0] || size == box.sizes[1]) && (box.left < 0 || call.left == box.left) &&
                        call.top == box.top && call.bottom == box.top + size - 1 && call.flags == 0 &&
                        call.shift == 0 && call.screenSpace == hud &&
                        call.object == symbol(hud ? "demo_hud" : "demo_tally");
        // The one texture rectangle in the call's range: its corners are the box (10.2, the
        // right and bottom edges exclusive).
        int rectangles = 0;
        bool rectangle_ok = true;
        for (uint32_t at = call.listBegin & 0x7FFFFFu; at < (call.listEnd & 0x7FFFFFu); at += 8) {
            if (word(at) >> 24 != 0xE4) continue;
            rectangles++;
            const uint32_t w0 = word(at), w1 = word(at + 4);
            rectangle_ok = rectangle_ok && int((w1 >> 12) & 0xFFF) == call.left * 4 && int(w1 & 0xFFF) == call.top * 4 &&
                           int((w0 >> 12) & 0xFFF) == (call.right + 1) * 4 &&
                           int(w0 & 0xFFF) == (call.bottom + 1) * 4;
        }
        if (!ok || rectangles != 1 || !rectangle_ok) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "sprite %zu: ra=%08X x %d..%d y %d..%d flags=%04X shift=%d obj=%08X screen=%d, %d rectangles",
                          i, call.caller, call.left, call.right, call.top, call.bottom, call.flags, call.shift,
                          call.object, int(call.screenSpace), rectangles);
            return line;
        }
    }
    return "";
}

bool wait_for(const std::function<bool()>& condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// In the child of the death test: the module through the loader, its function table
// filled, its boot code run on the runtime. Ends the process: 0 once the boot word is in
// guest memory and the first frame has reached the callbacks.
[[noreturn]] void boot_built_module(const fs::path& folder) {
    std::string error;
    const GameModuleApi* api = gamemodule::load_game_module(
        {folder, folder, KESTRUNE_EXPECTED_ROM_SHA256}, error);
    if (!api) {
        std::fprintf(stderr, "load: %s\n", error.c_str());
        std::_Exit(3);
    }
    if (api->section_count == 0 || !api->entry || !api->audio_ucode) std::_Exit(4);
    std::ifstream in(folder / "demo.z64", std::ios::binary);
    std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto* rdram = new test_support::TestRdram();
    // Widescreen on, as the program's --widescreen sets it: the hooks record the frames.
    set_widescreen_ratio(16.0 / 9.0);
    set_widescreen_enabled(true);
    start_game(api, rdram, std::move(rom));
    if (!wait_for([rdram] { return rdram->read32(boot_marker_address) == boot_marker; }, 30)) {
        std::fprintf(stderr, "no boot marker: 0x%08X\n", rdram->read32(boot_marker_address));
        std::_Exit(5);
    }
    std::fprintf(stderr, "boot marker found\n");
    // The game goes on through its threads to its first frame: a controller poll, a sound
    // buffer from the recompiled audio microcode, and the graphics task at the renderer.
    auto seen = [](const char* prefix) {
        for (const std::string& event : test_support::callback_log().events())
            if (event.rfind(prefix, 0) == 0) return true;
        return false;
    };
    if (!wait_for([&] { return seen("input poll") && seen("audio queue") && seen("renderer send_dl"); }, 30)) {
        for (const std::string& event : test_support::callback_log().events())
            std::fprintf(stderr, "  %s\n", event.c_str());
        std::_Exit(7);
    }
    std::fprintf(stderr, "first frame done\n");
    if (!wait_for([] { return test_support::captured_task_count() == 2 || !test_support::capture_error().empty(); },
                  30) ||
        test_support::captured_task_count() != 2) {
        std::fprintf(stderr, "capture: %s\n", test_support::capture_error().c_str());
        std::_Exit(8);
    }
    std::fprintf(stderr, "two frames captured\n");
    const std::string sprites = check_recorded_sprite_calls(*rdram);
    if (!sprites.empty()) {
        std::fprintf(stderr, "recorded sprite calls: %s\n", sprites.c_str());
        std::_Exit(9);
    }
    std::fprintf(stderr, "sprite calls recorded\n");
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

// The folder's name holds a double quote and a backslash, which the compiler's dependency
// tracking once tripped over.
TEST(FirstStartBuild, PrepareBuildsTheDemoAndItsModuleBootsOnTheRuntime) {
    // Captures of an earlier run never stand in for this one's.
    fs::remove_all(test_support::demo_capture_folder());
    fs::create_directories(test_support::demo_capture_folder());
    const fs::path folder = make_program_folder("first start \"quoted\" back\\slash");
    unset_launcher_environment();
    ASSERT_EQ(chdir(folder.c_str()), 0);

    // First start: every stage reported, in order, up to the ready module.
    const PrepareRun first = prepare(folder);
    EXPECT_EQ(first.code, 0) << read_file(folder / "game_build" / "build.log");
    ASSERT_GE(first.lines.size(), 3u);
    EXPECT_EQ(first.lines.front(), "progress 0.01 Checking your ROM");
    EXPECT_EQ(first.lines.back(), "progress 1 Game files ready");
    const std::vector<std::string> stages{"Reading your ROM", "Recompiling the game code", "Compiling the game",
                                          "Linking", "Done"};
    size_t stage = 0;
    double last_fraction = 0.01;
    for (size_t i = 1; i + 1 < first.lines.size(); ++i) {
        double fraction = 0;
        char text[128] = {};
        ASSERT_EQ(std::sscanf(first.lines[i].c_str(), "progress %lf %127[^\n]", &fraction, text), 2) << first.lines[i];
        while (stage < stages.size() && stages[stage] != text) ++stage;
        EXPECT_LT(stage, stages.size()) << first.lines[i];
        EXPECT_GE(fraction, last_fraction);
        last_fraction = fraction;
    }
    EXPECT_EQ(first.lines[first.lines.size() - 2], "progress 1.00 Done");
    EXPECT_TRUE(fs::is_regular_file(folder / "kestrune_game.so"));
    // The module needs the C library (and the math library where the code calls it), nothing
    // of a C++ runtime.
    const std::vector<std::string> needed = needed_libraries(folder / "kestrune_game.so");
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    for (const std::string& library : needed)
        EXPECT_TRUE(library == "libc.so.6" || library == "libm.so.6") << library;
    EXPECT_EQ(read_file(folder / "kestrune_game.ready"), std::string("runtime=") + KESTRUNE_VERSION +
                                                             "\napi=1\nrom_sha256=" + KESTRUNE_EXPECTED_ROM_SHA256 +
                                                             "\n");
    EXPECT_TRUE(fs::is_directory(folder / "zig-cache"));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(folder / "game_build")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"build.log"});

    // Second start: nothing to build.
    const PrepareRun second = prepare(folder);
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.lines, (std::vector<std::string>{"progress 0.01 Checking your ROM", "progress 1 Already built"}));
    if (HasFailure()) return;

    // The module through the loader, its function table filled, its boot code run on the
    // runtime until the boot word appears in guest memory and two frames after the first
    // are captured. In a child process, so that the runtime's threads end with it.
    EXPECT_EXIT(boot_built_module(folder), ::testing::ExitedWithCode(0),
                "boot marker found\nfirst frame done\ntwo frames captured\nsprite calls recorded\n");

    ASSERT_EQ(chdir("/"), 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(FirstStartBuild, KitWhoseRspGlueDoesNotCompile) {
    const fs::path folder = make_program_folder("broken_glue");
    unset_launcher_environment();
    std::ofstream(folder / "setup" / "sdk" / "src" / "rsp.cpp", std::ios::trunc) << "this is not C++\n";
    ASSERT_EQ(chdir(folder.c_str()), 0);

    const PrepareRun run = prepare(folder);
    EXPECT_EQ(run.code, 1);
    const fs::path log = folder / "game_build" / "build.log";
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[run.lines.size() - 2], "Details: " + log.string());
    EXPECT_EQ(run.lines.back(),
              "Compiling the game failed. Press Set Up again; if it fails again, please report it with the details "
              "above.");

    // The log ends with the failing file's report: its name, then the compiler's own error.
    const std::string text = read_file(log);
    const size_t report = text.rfind("rsp.cpp:\n");
    ASSERT_NE(report, std::string::npos) << text;
    const std::string tail = text.substr(report);
    EXPECT_NE(tail.find("rsp.cpp:1:1: error:"), std::string::npos) << tail;
    EXPECT_EQ(lines_of(tail).back(), "1 error generated.") << tail;
    EXPECT_FALSE(fs::exists(folder / "kestrune_game.so"));
    EXPECT_FALSE(fs::exists(folder / "kestrune_game.ready"));

    ASSERT_EQ(chdir("/"), 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

namespace {

// The program started with its standard error in a file, in the program folder.
struct ProgramRun {
    pid_t pid = -1;
    fs::path log;
};

ProgramRun start_program_in(const fs::path& folder, const std::vector<std::string>& arguments) {
    ProgramRun run;
    run.log = folder / "stderr.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = (folder / "kestrune").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

int wait_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A run of the program until it has dumped RAM at the given retrace, then ended with
// SIGTERM. Two dumps are asked for at that retrace: the second is written after the first
// one's log line, so once it is whole the first is complete and logged.
struct DumpedRun {
    bool dumped = false;
    int code = -1;
    std::string log;
    std::string ram;
};

DumpedRun run_until_dumped(const fs::path& folder, std::vector<std::string> arguments, int retrace, int seconds) {
    const fs::path dump = folder / "ram.bin";
    const fs::path after = folder / "ram-after.bin";
    fs::remove(dump);
    fs::remove(after);
    for (const fs::path& file : {dump, after}) {
        arguments.push_back("--dump-ram");
        arguments.push_back(std::to_string(retrace) + ":" + file.string());
    }
    DumpedRun result;
    const ProgramRun run = start_program_in(folder, arguments);
    if (run.pid <= 0) return result;
    result.dumped = wait_for(
        [&] {
            std::error_code ec;
            return fs::file_size(after, ec) == 0x800000;
        },
        seconds);
    kill(run.pid, SIGTERM);
    result.code = wait_status(run.pid);
    result.log = read_file(run.log);
    result.ram = read_file(dump);
    return result;
}

uint32_t host_word(const std::string& dump, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, dump.data() + offset, 4);
    return word;
}

}  // namespace

TEST(FirstStartBuild, BackgroundStartBuildsThenPlayFromTheLauncherStartsTheGame) {
    const fs::path folder = make_program_folder("background");
    unset_launcher_environment();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KESTRUNE_NO_MESSAGE_BOXES", "1", 1);
    ASSERT_EQ(chdir(folder.c_str()), 0);

    // A ROM of another game is refused before anything is built.
    {
        const std::vector<uint8_t> other = synthetic_rom(11);
        std::ofstream(folder / "other.z64", std::ios::binary)
            .write(reinterpret_cast<const char*>(other.data()), static_cast<std::streamsize>(other.size()));
        const PrepareRun run = prepare_rom(folder, "other.z64");
        EXPECT_EQ(run.code, 2);
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[1].rfind("wrong-input game ", 0), 0u) << run.lines[1];
        EXPECT_FALSE(fs::exists(folder / "kestrune_game.so"));
    }

    // A scripted START at the game's second controller read goes to the game; the input trace
    // logs what each read returned. Counted in reads, not retraces: the first frame waits for
    // the renderer's pipelines, which on a busy machine can take longer than a second.
    const DumpedRun background = run_until_dumped(
        folder, {"--background", "demo.z64", "--press-poll", "2:START", "--input-trace"}, 240, 600);
    const std::string& log = background.log;
    ASSERT_TRUE(background.dumped) << log << read_file(folder / "game_build" / "build.log");
    EXPECT_EQ(background.code, 0) << log;

    // The log: the ROM check, the first-start build with its stages, the dump.
    EXPECT_NE(log.find("demo.z64 (SHA-256 verified)"), std::string::npos) << log;
    EXPECT_NE(log.find("GAME MODULE building from the ROM"), std::string::npos) << log;
    EXPECT_NE(log.find("Recompiling the game code"), std::string::npos) << log;
    EXPECT_NE(log.find("GAME MODULE build ok"), std::string::npos) << log;
    EXPECT_NE(log.find("RAMDUMP "), std::string::npos) << log;
    EXPECT_NE(log.find(" host=1000 "), std::string::npos) << log;
    EXPECT_TRUE(fs::is_regular_file(folder / "kestrune_game.so"));
    // The module needs the C library (and the math library where the code calls it), nothing
    // of a C++ runtime.
    const std::vector<std::string> needed = needed_libraries(folder / "kestrune_game.so");
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    for (const std::string& library : needed)
        EXPECT_TRUE(library == "libc.so.6" || library == "libm.so.6") << library;

    // The dump: the boot words, the boot copy of the code image in guest byte order, and
    // the word that the demo's boot code writes first.
    const std::string& ram = background.ram;
    ASSERT_EQ(ram.size(), 0x800000u);
    EXPECT_EQ(host_word(ram, 0x300), 1u);
    EXPECT_EQ(host_word(ram, 0x308), 0xB0000000u);
    EXPECT_EQ(host_word(ram, 0x318), 0x800000u);
    const std::string rom = read_file(folder / "demo.z64");
    for (uint32_t offset : {code_rom_offset, code_rom_offset + 0x40u, code_rom_offset + 0x1000u}) {
        const auto byte = [&](uint32_t i) { return uint32_t{static_cast<uint8_t>(rom[offset + i])}; };
        EXPECT_EQ(host_word(ram, code_address - 0x80000000u + offset - code_rom_offset),
                  byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
    }
    EXPECT_EQ(host_word(ram, boot_marker_address - 0x80000000u), boot_marker);

    // A player's start: the launcher opens (with a window system), PLAY starts the game
    // with the module built above. The launcher's update check stays off: nothing may
    // reach beyond this machine.
    if (std::getenv("DISPLAY")) {
        unsetenv("SDL_VIDEODRIVER");
        setenv("KESTRUNE_LAUNCHER_SCRIPT", "ok", 1);
        std::ofstream(folder / "kestrune.ini") << "update_check=0\n";
        const DumpedRun play = run_until_dumped(folder, {"demo.z64"}, 60, 120);
        unsetenv("KESTRUNE_LAUNCHER_SCRIPT");
        ASSERT_TRUE(play.dumped) << play.log;
        EXPECT_EQ(play.code, 0) << play.log;
        EXPECT_NE(play.log.find("demo.z64 (SHA-256 verified)"), std::string::npos) << play.log;
        EXPECT_EQ(play.log.find("GAME MODULE building"), std::string::npos) << play.log;
        EXPECT_EQ(host_word(play.ram, boot_marker_address - 0x80000000u), boot_marker);
        // PLAY remembered the ROM.
        EXPECT_NE(read_file(folder / "kestrune.ini").find("rom=" + (folder / "demo.z64").string() + "\n"),
                  std::string::npos);
    }

    ASSERT_EQ(chdir("/"), 0);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
