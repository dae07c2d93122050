#include "frontend/src/settings/data_folder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path runtime_data_folder = [] {
    std::error_code ec;
    return fs::current_path(ec) / "kestrune_data";
}();

namespace {

std::mutex notes_lock;
std::string pending_notes;

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The program's folder is used directly when a file can be created in it.
bool folder_is_writable(const fs::path& folder) {
    const fs::path probe = folder / "kestrune.ini.tmp";
    std::FILE* f = std::fopen(probe.c_str(), "ab");
    if (!f) return false;
    std::fclose(f);
    std::error_code ignored;
    fs::remove(probe, ignored);
    return true;
}

} // namespace

fs::path executable_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec);
    return exe.parent_path();
}

std::string migrate_data_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::equivalent(from, to, ec)) return {};

    std::string notes;
    for (const char* name : {"kestrune.ini", "saves", "kestrune_data"}) {
        const fs::path src = from / name;
        const fs::path dst = to / name;
        std::error_code exists_error;
        if (!fs::exists(fs::symlink_status(src, exists_error))) continue;
        if (fs::exists(fs::symlink_status(dst, exists_error))) continue;
        std::error_code move_error;
        fs::rename(src, dst, move_error);
        notes += "DATA moved " + src.string() + " to " + dst.string();
        if (move_error) notes += ": " + move_error.message();
        notes += "\n";
    }
    return notes;
}

DataFolderChoice resolve_data_folder(const DataFolderInputs& in) {
    std::error_code ignored;
    if (in.yarrowgate_data && !in.yarrowgate_data->empty()) {
        const fs::path folder = *in.yarrowgate_data;
        fs::create_directories(folder, ignored);
        return {folder, migrate_data_folder(in.program_folder, folder)};
    }

    if (folder_is_writable(in.program_folder)) return {in.program_folder, {}};

    // The per-user folder. A relative XDG_DATA_HOME is not valid and is passed over.
    fs::path base;
    if (in.xdg_data_home && !in.xdg_data_home->empty() && fs::path(*in.xdg_data_home).is_absolute())
        base = *in.xdg_data_home;
    else if (in.home && !in.home->empty())
        base = fs::path(*in.home) / ".local" / "share";
    if (base.empty()) return {in.program_folder, {}};

    const fs::path folder = base / "VXLKestruneRecomp";
    fs::create_directories(folder, ignored);
    return {folder, {}};
}

const fs::path& data_folder() {
    static const fs::path folder = [] {
        DataFolderChoice choice = resolve_data_folder(
            {environment("YARROWGATE_DATA"), executable_folder(), environment("XDG_DATA_HOME"), environment("HOME")});
        std::lock_guard guard(notes_lock);
        pending_notes += choice.notes;
        return choice.folder;
    }();
    return folder;
}

std::string take_pending_log_notes() {
    std::lock_guard guard(notes_lock);
    return std::exchange(pending_notes, {});
}
