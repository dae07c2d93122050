// Wall time of the first-start build of the demo ROM with the real kit: once with an empty
// compiler cache (a player's first start) and once more with the cache the first build left
// (a rebuild, e.g. after an update). Usage: bench_first_start_build [PROGRAM_FOLDER]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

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

// One build on its thread, watched as the program watches it; seconds, or -1 on failure.
double timed_build(const gamemodule::BuildPaths& paths, const fs::path& rom) {
    gamemodule::RomVerifier verifier;
    verifier.verify_rom = [](const fs::path& path, std::vector<uint8_t>& image, std::string& error) {
        return verify_rom(path, image, error);
    };
    gamemodule::BuildProgress progress;
    const auto start = std::chrono::steady_clock::now();
    std::thread build = gamemodule::start_game_files_build(paths, rom, progress, verifier);
    while (!progress.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (build.joinable()) build.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!progress.ok.load()) {
        std::fprintf(stderr, "build failed: %s\n", progress.error.c_str());
        return -1;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path(KESTRUNE_PROGRAM_DIR);
    const fs::path folder = make_program_folder(source);
    const gamemodule::BuildPaths paths = gamemodule::make_build_paths(folder, folder);
    std::printf("first-start build of the demo ROM, %u hardware threads\n", std::thread::hardware_concurrency());

    const double cold = timed_build(paths, folder / "demo.z64");
    if (cold < 0) return 1;
    std::printf("cold compiler cache: %.2f s\n", cold);
    const double warm = timed_build(paths, folder / "demo.z64");
    if (warm < 0) return 1;
    std::printf("warm compiler cache: %.2f s\n", warm);
    std::printf("module: %ju bytes\n", uintmax_t(fs::file_size(paths.module_file)));

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
