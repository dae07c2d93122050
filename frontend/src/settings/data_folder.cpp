/*
 * Decides where the program keeps its files, moves older files there when the launcher names a
 * folder, and tests whether a folder can be used. data_folder() feeds the environment and the
 * program's own folder into resolve_data_folder() on its first call and keeps the answer. The
 * notes of any moves wait in pending_notes, guarded by notes_lock, until take_pending_log_notes()
 * hands them out, so taking them before that first call yields an empty text.
 */
#include "frontend/src/settings/data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace fs = std::filesystem;

// Runs during static initialisation, so static initialisers in other source files must not depend
// on it. If the current folder cannot be read, the path is just the relative "kestrune_data".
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

// The program's folder is used directly when a file can be created in it. The probe is
// opened without blocking and without following a link, so that a named pipe or a link
// of that name can neither hold the program nor be removed in its place.
bool folder_is_writable(const fs::path& folder) {
    const fs::path probe = folder / "kestrune.ini.tmp";
    // A pipe without a reader makes this open fail at once; one with a reader opens but fails the
    // S_ISREG test below. A regular file left over under this name passes and is then deleted.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (regular) ::unlink(probe.c_str());
    return regular;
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
        // symlink_status looks at the entry itself, so a dangling link counts as existing: in the
        // source folder it is moved as a link, in the target folder it blocks the move.
        if (!fs::exists(fs::symlink_status(src, exists_error))) continue;
        if (fs::exists(fs::symlink_status(dst, exists_error))) continue;
        std::error_code move_error;
        // rename cannot cross file systems. Such a move fails, the source stays where it was, and
        // the note ends with the system's reason.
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

std::string data_folder_problem(const fs::path& folder) {
    std::error_code made, probed;
    fs::create_directories(folder, made);
    const fs::file_status status = fs::status(folder, probed);
    // The status decides, not the result of the creation; made only supplies the reason when
    // nothing is there.
    if (!fs::is_directory(status)) {
        const std::string why = fs::exists(status) ? "It is not a folder"
                                : made             ? made.message()
                                                   : "It does not exist";
        return "The data folder cannot be made:\n" + folder.string() + "\n\n" + why +
               ". Settings, saves, the log and the game files are kept there.";
    }
    std::string probe = (folder / ".kestrune-write-test.XXXXXX").string();
    // mkostemp fills in the X's inside probe itself, so the unlink below removes exactly the file
    // made here and never one that existed before.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        // errno is copied before the message is built, because later calls may change it.
        const std::string why = std::strerror(errno);
        return "The data folder cannot be written:\n" + folder.string() + "\n\n" + why +
               ". Settings, saves, the log and the game files are kept there.";
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

const fs::path& data_folder() {
    // A static local is initialised once even when several threads call first; the others wait, so
    // the files are moved at most once.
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
