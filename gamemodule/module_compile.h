// The compile and link stages of the first-start build: every generated source and the SDK's
// sources compiled in parallel with the kit's zig, then linked into the game module.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gamemodule/build_paths.h"
#include "gamemodule/build_progress.h"

namespace gamemodule {

// What all compile workers of one build share. Written before the workers start; while they
// run only the atomics and (under lock) error_text change.
struct CompileWork {
    std::atomic<bool> failed{false};          // a file failed: workers take no further file
    std::atomic<uint64_t> next_index{0};      // the next source to take
    std::vector<std::filesystem::path> sources;
    std::filesystem::path compiler;           // the kit's zig
    std::vector<std::string> common_flags;    // every compile
    std::vector<std::string> c_flags;         // C sources only: the SDK's flags for generated code
    std::vector<std::string> environment;     // added to each compiler's environment
    BuildPaths paths;
    std::mutex lock;                          // guards error_text
    std::string error_text;                   // report of the last file that failed
    BuildProgress* progress = nullptr;
    std::atomic<uint64_t> finished{0};        // files whose compile has ended
};

// The sources in compile order: generated/funcs_*.c sorted by path, then the recompiled
// audio microcode, then the SDK's rsp.cpp and game_module_api.cpp (those three without an
// existence test). A generated folder that cannot be listed contributes nothing.
std::vector<std::filesystem::path> game_source_list(const BuildPaths& paths);

// The flags of every compile: the target, optimisation and code-generation options, and
// the SDK's and the generated sources' include folders. Paths that the compiler and linker
// get are relative to the build folder, their working folder.
std::vector<std::string> common_compile_flags(const BuildPaths& paths);

// The SDK's flags for generated C code, one a line in setup/sdk/cflags.txt (lines that begin
// with "-"); unwind tables when the kit has no such file.
std::vector<std::string> generated_code_flags(const BuildPaths& paths);

// The object file and the compiler log of a source: build_dir/obj/<file name>.o and .log.
std::filesystem::path object_file_for(const BuildPaths& paths, const std::filesystem::path& source);
std::filesystem::path compile_log_for(const BuildPaths& paths, const std::filesystem::path& source);

// The last count bytes of the file (all of it when shorter); empty when it cannot be read.
std::string read_file_tail(const std::filesystem::path& path, size_t count);

// How many compile workers run for the number of hardware threads the system reports.
unsigned compile_worker_count(unsigned hardware_threads);

// One worker: takes sources until none is left or a compile failed.
void compile_worker(CompileWork& work);

// The compile stage. Compiles every source on compile_worker_count(hardware threads)
// workers with the given extra environment, raising the build's fraction from 0.3 to 0.85.
// On a failure appends the failing file's report to the build log and returns false.
bool compile_game_sources(const BuildPaths& paths, BuildProgress& progress,
                          const std::vector<std::string>& environment);

// The link stage: stage "Linking" at 0.88, then links every object into
// build_dir/kestrune_game.so. The module's references to the program's exports stay
// undefined until the program loads it. False when the linker fails.
bool link_game_module(const BuildPaths& paths, BuildProgress& progress, const std::vector<std::string>& environment);

}  // namespace gamemodule
