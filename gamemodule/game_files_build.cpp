/*
 * Builds the game module from a ROM and reports the outcome through a BuildProgress that another
 * thread polls. build_game_files first takes the build lock, then run_build goes through its steps
 * in order: check the ROM, write configurations, recompile, compile, link and install. A step that
 * fails throws BuildFailed, which build_game_files turns into the final error text. Whichever way
 * a build ends, error and ok are stored before done, because the watcher reads them once it sees
 * done.
 */
#include "gamemodule/game_files_build.h"

#include <exception>
#include <fstream>
#include <system_error>
#include <vector>

#include "gamemodule/build_lock.h"
#include "gamemodule/module_compile.h"
#include "gamemodule/module_loader.h"
#include "gamemodule/ready_marker.h"
#include "gamemodule/recomp_config.h"
#include "gamemodule/recompiler_config_text.h"
#include "gamemodule/toml_key_patch.h"
#include "gamemodule/tool_runner.h"

namespace gamemodule {

namespace fs = std::filesystem;

namespace {

// Ends the build with a message; returns from the build's steps.
struct BuildFailed {
    std::string message;
};

// The stream is closed before the check, so a failure to flush the last buffered bytes counts too,
// as does a failed open.
bool write_binary_file(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    out.close();
    return !out.fail();
}

bool write_binary_file(const fs::path& path, const std::string& text) {
    return write_binary_file(path, text.data(), text.size());
}

// Text and fraction are updated separately, so a watcher can briefly see the new text with the old
// fraction.
void set_stage(BuildProgress& progress, const char* stage, float fraction) {
    set_build_stage(progress, stage);
    progress.fraction.store(fraction);
}

// Never throws: whatever went wrong, the watcher sees the build end.
void fail_build(const BuildPaths& paths, BuildProgress& progress, const std::string& message) noexcept {
    // Joining strings can throw when memory runs out. The error text may then stay empty, but ok
    // and done are still stored.
    try {
        clean_build_dir(paths.build_dir);
        progress.error = message + "\n\nDetails: " + progress.build_log.string();
    } catch (...) {
    }
    progress.ok.store(false);
    progress.done.store(true);
}

void run_build(const BuildPaths& paths, const fs::path& rom, BuildProgress& progress, const RomVerifier& verifier) {
    std::error_code ignored;
    // The marker goes before anything else, so that a build cut short does not leave an old marker
    // vouching for its result.
    fs::remove(paths.ready_marker, ignored);
    // Unlike clean_build_dir, this also removes the previous build's log. Errors are ignored here
    // because an unusable folder shows up when the ROM copy is written.
    fs::remove_all(paths.build_dir, ignored);
    fs::create_directories(paths.build_dir / "generated", ignored);
    fs::create_directories(paths.build_dir / "obj", ignored);

    // Set before the first step that can throw BuildFailed, since fail_build puts this path into
    // the message.
    progress.build_log = paths.build_dir / "build.log";
    {
        std::ofstream log(progress.build_log, std::ios::trunc);
        log << "KestruneRecomp game files build\n";
    }

    set_stage(progress, "Reading your ROM", 0.02f);
    std::vector<uint8_t> image;
    std::string error;
    if (!verifier.verify_rom) throw BuildFailed{"The ROM could not be read: no ROM check is available"};
    if (!verifier.verify_rom(rom, image, error)) throw BuildFailed{"The ROM could not be read: " + error};
    // The audio configuration below names this copy as "rom.z64", so the two names must stay the
    // same.
    const fs::path rom_copy = paths.build_dir / "rom.z64";
    if (!write_binary_file(rom_copy, image.data(), image.size()))
        throw BuildFailed{"Could not write to " + paths.build_dir.string()};

    set_stage(progress, "Recompiling the game code", 0.05f);
    RecompConfig config;
    if (!generate_recomp_config(image, config, error)) throw BuildFailed{"The ROM could not be analysed: " + error};
    image = {};

    const char* const config_failed = "Could not write the recompiler configuration.";
    const fs::path symbols_file = fs::absolute(paths.build_dir / "full.symbols.toml");
    const fs::path full_toml = fs::absolute(paths.build_dir / "full.toml");
    const fs::path audio_toml = fs::absolute(paths.build_dir / "audio_rsp.toml");
    if (!write_binary_file(symbols_file, config.symbols_toml) ||
        !write_binary_file(full_toml, full_toml_text(symbols_file.string(), config.hooks_toml)))
        throw BuildFailed{config_failed};
    if (!patch_toml_keys(paths.setup_dir / "audio_rsp.toml", audio_toml,
                         {{"rom_file_path", "rom.z64"}, {"output_file_path", "audio_rsp_generated.cpp"}}))
        throw BuildFailed{config_failed};

    if (run_tool_logged({(paths.tools_dir / "GuestRecomp").string(), full_toml.string()}, paths.build_dir,
                        progress.build_log) != 0)
        throw BuildFailed{"The game code recompiler failed."};
    progress.fraction.store(0.25f);
    if (run_tool_logged({(paths.tools_dir / "UcodeRecomp").string(), audio_toml.string()}, paths.build_dir,
                        progress.build_log) != 0)
        throw BuildFailed{"The audio recompiler failed."};
    // Both recompilers have finished with the copy. After an earlier failure, clean_build_dir
    // removes it instead.
    fs::remove(rom_copy, ignored);

    // The compiler's cache lives beside the build folder and outlives every build. Only the
    // compiler's own environment gets it; the program's stays as it is.
    const std::string cache = zig_cache_folder(paths).string();
    const std::vector<std::string> environment{"ZIG_GLOBAL_CACHE_DIR=" + cache, "ZIG_LOCAL_CACHE_DIR=" + cache};
    set_stage(progress, "Compiling the game", 0.3f);
    if (!compile_game_sources(paths, progress, environment)) throw BuildFailed{"Compiling the game failed."};
    if (!link_game_module(paths, progress, environment)) throw BuildFailed{"Linking the game failed."};

    const fs::path linked = paths.build_dir / game_module_file_name;
    std::error_code moved;
    fs::rename(linked, paths.module_file, moved);
    // A rename cannot move a file between file systems, so a copy is tried next. The linked file
    // that the copy leaves behind goes with the clean-up below.
    if (moved) {
        std::error_code copied;
        fs::copy_file(linked, paths.module_file, fs::copy_options::overwrite_existing, copied);
        if (copied) throw BuildFailed{"Could not install the game files: " + copied.message()};
    }
    clean_build_dir(paths.build_dir);
    // Written only after the module is in place, so a build that fails earlier leaves no new
    // marker.
    write_ready_marker(paths);

    set_build_stage(progress, "Done");
    progress.fraction.store(1.0f);
    progress.ok.store(true);
    progress.done.store(true);
}

// Ends a build that never got to the build folder: nothing there is touched.
void end_without_building(BuildProgress& progress, bool ok, const std::string& error) {
    if (ok) {
        set_stage(progress, "Done", 1.0f);
    } else {
        progress.error = error;
    }
    progress.ok.store(ok);
    progress.done.store(true);
}

// Takes the build lock, waiting while another start builds. False with the reason when the
// lock cannot be had; waited tells whether another build held it first.
bool take_build_lock(const BuildPaths& paths, BuildProgress& progress, BuildLock& lock, bool& waited,
                     std::string& error) {
    waited = false;
    std::error_code ignored;
    fs::create_directories(paths.build_dir.parent_path(), ignored);
    if (lock.try_take(build_lock_file(paths), error)) return true;
    // An empty error after a failed try means that another build holds the lock; a text means that
    // the lock cannot be had at all.
    if (!error.empty()) return false;
    waited = true;
    set_stage(progress, "Waiting for another start of the program to finish building the game files", 0.01f);
    return lock.wait(error);
}

}  // namespace

void build_game_files(const BuildPaths& paths, const fs::path& rom, BuildProgress& progress,
                      const RomVerifier& verifier) {
    // Declared outside the try blocks, so it lives until the function returns and also spans the
    // clean-up in fail_build.
    BuildLock lock;
    bool waited = false;
    std::string lock_error;
    // Failures in this block end without touching the build folder, because another build may be
    // working there. Past it the folder belongs to this build, and fail_build may empty it. If the
    // build waited for left no current marker, this one goes on and builds.
    try {
        if (!take_build_lock(paths, progress, lock, waited, lock_error)) {
            end_without_building(progress, false, "The game files could not be prepared: " + lock_error);
            return;
        }
        // The build that held the lock made the module this one would make.
        if (waited && ready_marker_current(paths)) {
            end_without_building(progress, true, {});
            return;
        }
    } catch (const std::exception& e) {
        end_without_building(progress, false, std::string("The game files could not be prepared: ") + e.what());
        return;
    }
    try {
        run_build(paths, rom, progress, verifier);
    } catch (const BuildFailed& failure) {
        fail_build(paths, progress, failure.message);
    } catch (const std::exception& e) {
        // A file-system or resource error the steps did not expect: still a failed build.
        fail_build(paths, progress, std::string("The game files could not be prepared: ") + e.what());
    } catch (...) {
        fail_build(paths, progress, "The game files could not be prepared.");
    }
}

std::thread start_game_files_build(const BuildPaths& paths, const fs::path& rom, BuildProgress& progress,
                                   const RomVerifier& verifier) {
    try {
        // The thread gets its own copy of rom, while paths, progress and verifier are held by
        // reference.
        return std::thread([&paths, rom, &progress, &verifier] { build_game_files(paths, rom, progress, verifier); });
    } catch (const std::system_error& e) {
        progress.error = std::string("The game files could not be prepared: the build could not start (") + e.what() +
                         ").";
        progress.ok.store(false);
        progress.done.store(true);
        return {};
    }
}

void clean_build_dir(const fs::path& build_dir) {
    std::error_code ec;
    fs::directory_iterator it(build_dir, ec);
    // Entries are collected first and removed afterwards, because it is unspecified whether a
    // directory iterator notices changes made while it runs.
    std::vector<fs::path> doomed;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().filename() != "build.log") doomed.push_back(it->path());
    for (const fs::path& entry : doomed) {
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

// Kept outside build_dir because run_build deletes that folder whole, and the cache has to survive
// it.
fs::path zig_cache_folder(const BuildPaths& paths) { return paths.build_dir.parent_path() / "zig-cache"; }

}  // namespace gamemodule
