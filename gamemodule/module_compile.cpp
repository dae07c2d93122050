/*
 * Turns the generated and SDK sources into objects by running the compiler as child processes on
 * several threads, then links those objects into the module. compile_game_sources fills one
 * CompileWork, starts the workers on it and joins them; the workers share out the files through an
 * atomic index and report back through failed and error_text. The link stage builds its object
 * list from the same game_source_list and object_file_for as the compile stage. It therefore has
 * to follow a successful compile, with the generated folder unchanged in between.
 */
#include "gamemodule/module_compile.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <thread>

#include "gamemodule/module_loader.h"
#include "gamemodule/tool_runner.h"

namespace gamemodule {

namespace fs = std::filesystem;

namespace {

// The compile stage moves the bar from 0.3 by at most 0.55. With 10 of 20 files finished the
// fraction is 0.3 + 10 * 0.55 / 20 = 0.575.
constexpr float compile_start_fraction = 0.3f;
constexpr float compile_share = 0.55f;
constexpr size_t reported_log_bytes = 1500;

// Shared by the compile flags and the link command, so that the objects and the module are built
// for the same target.
const char* const target_triple = "x86_64-linux-gnu";

// A path as the compiler and linker get it: relative to the build folder, their working
// folder. zig records every input in a dependency file whose parser takes a backslash (and
// what follows it) for an escape, so an absolute path through a data folder whose name holds
// one would make the compile fail; the relative path leaves the data folder's name out.
std::string tool_path(const BuildPaths& paths, const fs::path& path) {
    // The calculation is purely on the text of the paths, so it also works for an object file that
    // does not exist yet. With build folder /d/build, /d/setup/sdk/src/rsp.cpp becomes
    // ../setup/sdk/src/rsp.cpp.
    const fs::path relative = fs::absolute(path).lexically_relative(fs::absolute(paths.build_dir));
    // An empty result means that no relative form exists; the path then goes out as it was given.
    return relative.empty() ? path.string() : relative.string();
}

void append_to_file(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::app);
    out << text;
}

}  // namespace

std::vector<fs::path> game_source_list(const BuildPaths& paths) {
    std::vector<fs::path> generated;
    std::error_code ec;
    fs::directory_iterator it(paths.build_dir / "generated", ec);
    // The error code overloads keep a listing error from throwing. A failed open or step ends the
    // loop with the names found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& file = it->path();
        // rfind with position 0 can match at the start of the name alone, which makes it a prefix
        // test.
        if (file.extension() == ".c" && file.filename().string().rfind("funcs_", 0) == 0) generated.push_back(file);
    }
    // Directory order is unspecified; sorting gives the compile and the link the same order on
    // every run.
    std::sort(generated.begin(), generated.end());
    generated.push_back(paths.build_dir / "audio_rsp_generated.cpp");
    generated.push_back(paths.setup_dir / "sdk" / "src" / "rsp.cpp");
    generated.push_back(paths.setup_dir / "sdk" / "src" / "game_module_api.cpp");
    return generated;
}

// -fwrapv makes signed overflow wrap and -fno-strict-aliasing lets memory be read through
// differing types, so the optimiser may not assume otherwise. -fPIC is needed because the objects
// end up in a shared library.
std::vector<std::string> common_compile_flags(const BuildPaths& paths) {
    return {"-target",
            target_triple,
            "-O2",
            "-fwrapv",
            "-fno-strict-aliasing",
            "-msse4.1",
            "-w",
            "-fPIC",
            "-I" + tool_path(paths, paths.setup_dir / "sdk" / "include"),
            "-I" + tool_path(paths, paths.setup_dir / "sdk" / "include" / "runtime"),
            "-I" + tool_path(paths, paths.build_dir / "generated")};
}

// The fallback depends on the file failing to open. A file that opens but holds no flag line gives
// an empty list, without unwind tables.
std::vector<std::string> generated_code_flags(const BuildPaths& paths) {
    std::ifstream in(paths.setup_dir / "sdk" / "cflags.txt");
    if (!in) return {"-funwind-tables"};
    std::vector<std::string> flags;
    std::string line;
    // Trailing blanks and the carriage return of a CRLF file would otherwise become part of the
    // argument. Each kept line is passed as one argument, inner spaces included.
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty() && line.front() == '-') flags.push_back(line);
    }
    return flags;
}

// The source's extension stays in the name, so funcs_1.c gives funcs_1.c.o. The source's folder is
// dropped, so file names must be unique across the source list.
fs::path object_file_for(const BuildPaths& paths, const fs::path& source) {
    return paths.build_dir / "obj" / (source.filename().string() + ".o");
}

fs::path compile_log_for(const BuildPaths& paths, const fs::path& source) {
    return paths.build_dir / "obj" / (source.filename().string() + ".log");
}

std::string read_file_tail(const fs::path& path, size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return {};
    // A 5000-byte file with count 1500 is read from offset 3500; a file of 1500 bytes or fewer
    // from 0.
    const std::streamoff start = size > std::streamoff(count) ? size - std::streamoff(count) : 0;
    in.seekg(start);
    std::string text(size_t(size - start), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // Cuts the text to what was really read, should the file have shrunk since its size was taken.
    text.resize(size_t(in.gcount()));
    return text;
}

// The standard library may report 0 hardware threads when it cannot tell; one worker is started
// then.
unsigned compile_worker_count(unsigned hardware_threads) { return std::max(1u, hardware_threads); }

void compile_worker(CompileWork& work) {
    const uint64_t total = work.sources.size();
    // Tested between files, so a compile already running in another worker is left to finish.
    while (!work.failed.load()) {
        // The atomic increment hands each index to one worker. Claims past the end of the list
        // make the workers return, so the counter may finish above total.
        const uint64_t i = work.next_index.fetch_add(1);
        if (i >= total) return;
        const fs::path& source = work.sources[i];
        const bool cpp = source.extension() == ".cpp";

        std::vector<std::string> args{work.compiler.string(), cpp ? "c++" : "cc"};
        args.insert(args.end(), work.common_flags.begin(), work.common_flags.end());
        if (!cpp) args.insert(args.end(), work.c_flags.begin(), work.c_flags.end());
        args.insert(args.end(), {cpp ? "-std=c++20" : "-std=c11", "-c", tool_path(work.paths, source), "-o",
                                 tool_path(work.paths, object_file_for(work.paths, source))});
        const fs::path log = compile_log_for(work.paths, source);
        if (run_tool_logged(args, work.paths.build_dir, log, work.environment) != 0) {
            // Set before the report is written, so failed alone does not mean that error_text is
            // ready; it is read after the workers are joined.
            work.failed.store(true);
            std::lock_guard<std::mutex> guard(work.lock);
            work.error_text = source.filename().string() + ":\n" + read_file_tail(log, reported_log_bytes);
        }
        // Counts failed compiles too. fetch_add returns the old value, hence the + 1.
        const uint64_t finished = work.finished.fetch_add(1) + 1;
        if (work.progress)
            work.progress->fraction.store(compile_start_fraction + (float(finished) * compile_share) / float(total));
    }
}

bool compile_game_sources(const BuildPaths& paths, BuildProgress& progress,
                          const std::vector<std::string>& environment) {
    CompileWork work;
    work.sources = game_source_list(paths);
    work.compiler = paths.zig_exe;
    work.common_flags = common_compile_flags(paths);
    work.c_flags = generated_code_flags(paths);
    work.environment = environment;
    work.paths = paths;
    work.progress = &progress;

    std::vector<std::thread> workers;
    const unsigned count = compile_worker_count(std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
        try {
            // std::ref is required: a thread copies its arguments, and CompileWork holds atomics
            // and a mutex, which cannot be copied.
            workers.emplace_back(compile_worker, std::ref(work));
        } catch (const std::system_error& e) {
            // Too few threads: the ones running do the work; none at all fails the stage.
            if (workers.empty()) {
                // No worker exists here, so error_text can be written without the lock.
                work.failed.store(true);
                work.error_text = std::string("no compile worker could be started: ") + e.what() + "\n";
            }
            break;
        }
    }
    // The workers hold a reference to the local work, so they must end before this function
    // returns. Joining also makes error_text readable without the lock.
    for (std::thread& worker : workers) worker.join();

    if (!work.failed.load()) return true;
    append_to_file(progress.build_log, work.error_text);
    return false;
}

bool link_game_module(const BuildPaths& paths, BuildProgress& progress, const std::vector<std::string>& environment) {
    set_build_stage(progress, "Linking");
    progress.fraction.store(0.88f);
    // The module needs no C++ runtime: the generated code and the SDK use only the C and math
    // libraries, and building one would cost a cold first start most of its time.
    std::vector<std::string> args{paths.zig_exe.string(), "c++", "-target", target_triple, "-shared", "-nostdlib++",
                                  "-o", tool_path(paths, paths.build_dir / game_module_file_name)};
    for (const fs::path& source : game_source_list(paths))
        args.push_back(tool_path(paths, object_file_for(paths, source)));
    args.push_back("-lm");  // named, as the driver adds it only with the C++ runtime
    return run_tool_logged(args, paths.build_dir, progress.build_log, environment) == 0;
}

}  // namespace gamemodule
