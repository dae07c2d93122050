// Wall time of the first-start build of the demo ROM with the real kit, in total and by stage
// (check the ROM, recompile, compile, link): once with an empty compiler cache (a player's
// first start) and once more with the cache the first build left (a rebuild, e.g. after an
// update). Usage: first_start_build_bench [PROGRAM_FOLDER]
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "frontend/src/rom/rom_verify.h"
#include "gamemodule/game_files_build.h"

namespace fs = std::filesystem;

namespace {

// A fresh data folder beside a copy of the kit (the zig toolchain linked, not copied).
fs::path make_program_folder(const fs::path& source) {
    const fs::path folder = fs::path(BENCH_SCRATCH_DIR) / std::to_string(getpid());
    fs::remove_all(folder);
    fs::create_directories(folder / "tools");
    for (const char* file : {"kestrune.exports", "demo.z64"}) fs::copy(source / file, folder / file);
    fs::copy(source / "setup", folder / "setup", fs::copy_options::recursive);
    for (const char* tool : {"GuestRecomp", "UcodeRecomp"}) fs::copy(source / "tools" / tool, folder / "tools" / tool);
    fs::create_directory_symlink(fs::canonical(source / "tools" / "zig"), folder / "tools" / "zig");
    return folder;
}

// The build's stages as the program names them, and the names the figures use.
struct StageName {
    const char* stage;
    const char* figure;
};
constexpr StageName stage_names[] = {{"Reading your ROM", "check"},
                                     {"Recompiling the game code", "recompile"},
                                     {"Compiling the game", "compile"},
                                     {"Linking", "link"}};

struct BuildTimes {
    double total = -1;                  // seconds, -1 on failure
    double stage[std::size(stage_names)] = {};
};

// One build on its thread, watched closely enough to time each stage; total -1 on failure.
BuildTimes timed_build(const gamemodule::BuildPaths& paths, const fs::path& rom) {
    gamemodule::RomVerifier verifier;
    verifier.verify_rom = [](const fs::path& path, std::vector<uint8_t>& image, std::string& error) {
        return verify_rom(path, image, error);
    };
    gamemodule::BuildProgress progress;
    BuildTimes times;
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto stage_start = start;
    int current = -1;
    auto close_stage = [&](clock::time_point now) {
        if (current >= 0) times.stage[current] += std::chrono::duration<double>(now - stage_start).count();
        stage_start = now;
    };
    std::thread build = gamemodule::start_game_files_build(paths, rom, progress, verifier);
    while (!progress.done.load()) {
        const std::string stage = gamemodule::build_stage(progress);
        int index = -1;
        for (size_t i = 0; i < std::size(stage_names); ++i)
            if (stage == stage_names[i].stage) index = int(i);
        if (index != current) {
            close_stage(clock::now());
            current = index;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (build.joinable()) build.join();
    const auto end = clock::now();
    close_stage(end);
    if (!progress.ok.load()) {
        std::fprintf(stderr, "build failed: %s\n", progress.error.c_str());
        return times;
    }
    times.total = std::chrono::duration<double>(end - start).count();
    return times;
}

bool report(const char* run, const BuildTimes& times) {
    if (times.total < 0) return false;
    std::printf("%s_total_s %.2f\n", run, times.total);
    for (size_t i = 0; i < std::size(stage_names); ++i)
        std::printf("%s_%s_s %.2f\n", run, stage_names[i].figure, times.stage[i]);
    return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: first_start_build_bench [PROGRAM_FOLDER]\n"
    "The first-start build of the demo ROM with the real kit, from a copy of PROGRAM_FOLDER (default:\n"
    "the build's program folder): once with an empty compiler cache, once with the cache it left.\n"
    "Prints the wall time in total and by stage.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path(KESTRUNE_PROGRAM_DIR);
    const fs::path folder = make_program_folder(source);
    const gamemodule::BuildPaths paths = gamemodule::make_build_paths(folder, folder);
    std::printf("hardware_threads %u\n", std::thread::hardware_concurrency());
    bench::printLoadAverage();
    if (!report("cold", timed_build(paths, folder / "demo.z64"))) return 1;
    if (!report("warm", timed_build(paths, folder / "demo.z64"))) return 1;
    std::printf("module_bytes %ju\n", uintmax_t(fs::file_size(paths.module_file)));

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
