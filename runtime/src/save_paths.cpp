/*
 * Keeps one process-wide save location behind a mutex and builds the three save paths from it on
 * each request, so a later set_save_location changes what the next save_paths call returns.
 */
#include "runtime/src/save_paths.h"

#include <mutex>

namespace runtime {

namespace {
struct SaveLocation {
    std::mutex mutex;
    std::filesystem::path runtime_folder;
    std::string game_id;
};

SaveLocation& location() {
    static SaveLocation l;
    return l;
}
} // namespace

void set_save_location(const std::filesystem::path& runtime_folder, const std::string& game_id) {
    std::lock_guard lock(location().mutex);
    location().runtime_folder = runtime_folder;
    location().game_id = game_id;
}

SavePaths save_paths() {
    std::lock_guard lock(location().mutex);
    SavePaths paths;
    if (location().runtime_folder.empty() || location().game_id.empty()) {
        return paths;
    }
    paths.file = location().runtime_folder / "saves" / (location().game_id + ".bin");
    paths.temp = paths.file;
    // += appends to the file name, where / would add a folder level: abc.bin becomes abc.bin.temp.
    paths.temp += ".temp";
    paths.backup = paths.file;
    paths.backup += ".bak";
    return paths;
}

} // namespace runtime
