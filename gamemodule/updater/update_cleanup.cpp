/*
 * Deletes the old copies that an install moved aside and listed, and starts the installed program
 * again. The cleanup walks the list line by line and collects the paths that would not go. Those
 * become the new list for a later call; if there are none, the whole work folder is removed.
 */
#include "gamemodule/updater/update_cleanup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/regular_file.h"
#include "gamemodule/updater/update_install.h"

namespace fs = std::filesystem;

void cleanup_update_leftovers(const UpdaterServices& services) {
    if (!services.executable_folder) return;
    const fs::path work = services.executable_folder() / ".update";
    std::error_code ec;
    fs::file_status work_status = fs::status(work, ec);
    if (ec || !fs::exists(work_status)) return;

    const fs::path list_file = work / "cleanup.txt";
    const std::string suffix = old_update_suffix;
    std::vector<std::string> kept;
    {
        // Read without waiting: a named pipe of the list's name must not hold the start.
        const platform::RegularFileRead read = platform::read_regular_file(list_file);
        if (!read.text && !read.missing)
            std::fprintf(stderr, "UPDATE %s not read (%s)\n", list_file.c_str(), read.problem.c_str());
        std::istringstream list(read.text.value_or(std::string()));
        std::string line;
        while (std::getline(list, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            // Only paths ending in the backup suffix are deleted: "/g/kestrune.old-update" goes,
            // while "/g/kestrune" is skipped and also not kept for later.
            if (line.size() < suffix.size() || line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            // A replaced folder comes back here as a folder: it goes with its contents.
            std::error_code removal;
            fs::remove_all(fs::path(line), removal);
            std::error_code probe;
            // A path that is already gone is dropped from the list. symlink_status looks at the
            // link itself, so a link whose target is missing still counts as present.
            if (removal && fs::exists(fs::symlink_status(fs::path(line), probe))) kept.push_back(line);
        }
    }

    if (kept.empty()) {
        fs::remove_all(work, ec);
        return;
    }
    // Truncating replaces the old list, so entries already removed do not come back on the next
    // pass.
    std::ofstream rewrite(list_file, std::ios::trunc);
    for (const std::string& line : kept) rewrite << line << '\n';
}

bool restart_into_launcher(const UpdaterServices& services) {
    ::unsetenv("KESTRUNE_LAUNCHER_SCRIPT");
    if (!services.executable_folder) return false;
    std::string error;
    return platform::start_program((services.executable_folder() / program_file_name).string(), {"--launcher"}, error);
}
