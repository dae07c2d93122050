/*
 * Replaces the program's files with those of a downloaded release and undoes the replacement when
 * a step fails. The package is fetched into memory, compared with its published digest, written to
 * .update, unpacked there, and only then moved file by file into the program folder. Each old file
 * is renamed beside its target, and InstallWork records every completed move so that a failure or
 * an exception can reverse them. Progress and the final result go through the shared install
 * status. The backups stay on disk, listed in cleanup.txt for the next start.
 */
#include "gamemodule/updater/update_install.h"

#include <cstdio>
#include <fstream>
#include <new>

#include "gamemodule/updater/http_get.h"
#include "gamemodule/updater/package_unpack.h"
#include "gamemodule/updater/release_query.h"
#include "gamemodule/updater/release_service.h"

namespace fs = std::filesystem;

namespace {

// Appends to the last path component without a separator: "/g/kestrune" becomes
// "/g/kestrune.old-update". The backup thus stays in the same folder, where a plain rename reaches
// it. Cleanup recognises backups by this ending.
fs::path with_old_suffix(const fs::path& path) {
    fs::path backup = path;
    backup += old_update_suffix;
    return backup;
}

// equivalent compares the actual file system objects but reports an error when a path does not
// exist. The comparison of resolved path texts then decides, which also covers a module that has
// just been renamed away.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
    fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    fs::path cb = fs::weakly_canonical(b, ec);
    if (ec) return false;
    return ca == cb;
}

// Changes only A to Z, whatever the locale. The digest comparison is an exact text comparison, so
// a list written in capitals must be lowered first.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool is_sha256_hex(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The digest of the package from a checksum list: the line "<hex>  <name>" or
// "<hex> *<name>" whose name is the package's whole name, its 64 hexadecimal digits at
// the line's start. Empty when the list has no such line.
std::string digest_from_sums(const std::string& sums, const std::string& asset_name) {
    std::size_t start = 0;
    while (start < sums.size()) {
        std::size_t end = sums.find('\n', start);
        if (end == std::string::npos) end = sums.size();
        std::string line = sums.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        // 66 is 64 digits plus the two separator characters; for a 12-character name the line must
        // be exactly 78 long. Checking the length as well as the name keeps a longer name that
        // merely contains this one from matching.
        if (line.size() != 66 + asset_name.size() || line.compare(66, std::string::npos, asset_name) != 0) continue;
        const std::string separator = line.substr(64, 2);
        const std::string digest = line.substr(0, 64);
        if ((separator == "  " || separator == " *") && is_sha256_hex(digest)) return digest;
    }
    return {};
}

// A package path relative to its root that stays inside it.
bool stays_inside(const fs::path& relative) {
    // Works on the path's components, so "a..b/c" passes while "a/../b" does not.
    if (relative.empty() || relative.is_absolute()) return false;
    for (const fs::path& part : relative) {
        if (part == ".." || part == ".") return false;
    }
    return true;
}

// Owned by update_install_now and filled by install_steps, so the record of moves survives an
// exception thrown in the middle of the steps.
struct InstallWork {
    std::vector<InstalledPair> installed;
    std::vector<fs::path> renamed_modules;
};

UpdateInstallStatus finish_installed() {
    set_install_progress(InstallStageInstalled, 1.0f, std::string());
    return current_install_status();
}

// The lists are emptied after the rollback. If reporting the failure then throws, the caller's
// second attempt finds nothing to undo and cannot delete files that were just restored.
UpdateInstallStatus fail_and_roll_back(InstallWork& work, const std::string& text) {
    rollback_install(work.installed, work.renamed_modules);
    work.installed.clear();
    work.renamed_modules.clear();
    return install_failed(text);
}

// Until the game module is renamed, only .update has been changed, so those failures return
// through install_failed. From the first rename on, a failure has to go through
// fail_and_roll_back.
UpdateInstallStatus install_steps(const UpdaterServices& services, const std::string& repository,
                                  const UpdateStatus& status, InstallWork& work) {
    std::string reason;
    if (!update_can_install(services, status, reason)) return install_failed(reason);
    if (!download_address_allowed(repository, status.asset_url)) return install_failed("unexpected download address");
    if (!services.sha256_hex || !services.run_tool_logged) return install_failed("the updater is not set up");

    const fs::path program = services.executable_folder();
    const fs::path work_folder = program / ".update";
    const fs::path unpacked = work_folder / "new";
    const fs::path download_file = work_folder / "download.zip";
    std::error_code ec;
    // Files left by an earlier attempt would otherwise be installed along with the new package.
    fs::remove_all(unpacked, ec);
    fs::create_directories(unpacked, ec);

    std::string expected = status.asset_sha256;
    // The checksum list is fetched only when the status carries no digest of its own, and its
    // address must pass the same check as the package's. A digest that is present but malformed
    // does not fall back to the list; it ends the install below.
    if (expected.empty() && !status.sums_url.empty() && download_address_allowed(repository, status.sums_url)) {
        std::string sums;
        std::string sums_error;
        if (http_get_string(status.sums_url, false, sums, sums_error) == 200)
            expected = digest_from_sums(sums, status.asset_name);
    }
    expected = lower_ascii(expected);
    if (!is_sha256_hex(expected))
        return install_failed("the release publishes no SHA-256 checksum for " + status.asset_name);

    // The published size is the service's word, not a fact: it never sizes more than the
    // limit, and an allocation that fails ends the install instead of the program.
    if (status.asset_size > update_download_limit)
        return install_failed("the package is too large (" + std::to_string(status.asset_size) + " bytes)");
    std::fprintf(stderr, "UPDATE downloading %s (%llu bytes)\n", status.asset_url.c_str(),
                 static_cast<unsigned long long>(status.asset_size));
    set_install_progress(InstallStageDownloading, 0.0f, std::string());

    std::vector<std::uint8_t> buffer;
    try {
        buffer.reserve(static_cast<std::size_t>(status.asset_size));
    } catch (const std::exception&) {
        return install_failed("not enough memory for the download (" + std::to_string(status.asset_size) + " bytes)");
    }
    bool out_of_memory = false;
    const std::uint64_t size = status.asset_size;
    HttpSink sink = [&](const std::uint8_t* data, std::size_t count) {
        try {
            buffer.insert(buffer.end(), data, data + count);
        } catch (const std::exception&) {
            out_of_memory = true;
            return false;
        }
        // A size of 0 means none was announced, so no fraction can be formed. When more arrives
        // than announced, the fraction is held at 1.
        if (size != 0) {
            double fraction = static_cast<double>(buffer.size()) / static_cast<double>(size);
            set_install_progress(InstallStageDownloading, fraction > 1.0 ? 1.0f : static_cast<float>(fraction),
                                 std::string());
        }
        return buffer.size() <= update_download_limit;
    };
    std::string http_error;
    int code = http_get(status.asset_url, false, sink, http_error);
    // Checked before the HTTP code, so that a memory shortage is reported as such whatever
    // http_get returned for the stopped transfer.
    if (out_of_memory) return install_failed("not enough memory for the download");
    if (code != 200)
        return install_failed(code != 0 ? "the download failed (HTTP " + std::to_string(code) + ")" : http_error);

    set_install_progress(InstallStageVerifying, 1.0f, std::string());
    // The digest is taken from the bytes in memory before they are written, so tar is only given
    // an archive whose digest matched.
    std::string digest = services.sha256_hex(buffer.data(), buffer.size());
    if (digest != expected)
        return install_failed("the download is damaged (SHA-256 " + digest.substr(0, 12) + "... instead of " +
                              expected.substr(0, 12) + "...)");

    {
        std::ofstream out(download_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        // Flushing brings out a write error, such as a full disk, while the stream can still be
        // tested; an error during the destructor's close would go unnoticed.
        out.flush();
        if (!out) return install_failed("cannot write " + download_file.string());
    }
    // Swapping with an empty vector releases the memory, which clear() would not do; the package
    // may be up to 2 GiB.
    std::vector<std::uint8_t>().swap(buffer);

    set_install_progress(InstallStageUnpacking, 1.0f, std::string());
    std::string unpack_error;
    if (!unpack_with_tar(services, download_file, unpacked, unpack_error)) return install_failed(unpack_error);
    if (!unpacked_package_is_plain(unpacked, unpack_error)) return install_failed(unpack_error);

    // The new version's root: the unpacked folder itself, or the first folder in it that
    // holds the program.
    fs::path root;
    bool top_level = fs::exists(unpacked / program_file_name, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return install_failed(ec.message());
    if (top_level) {
        root = unpacked;
    } else {
        // Looks just one level down, in the order the file system lists the entries. Errors on a
        // single entry go to entry_ec, so they skip that entry without ending the search.
        fs::directory_iterator it(unpacked, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            if (it->is_directory(entry_ec) && fs::exists(it->path() / program_file_name, entry_ec)) {
                root = it->path();
                break;
            }
        }
        if (ec) return install_failed(ec.message());
    }
    if (root.empty()) return install_failed(std::string("the package does not contain ") + program_file_name);

    set_install_progress(InstallStageInstalling, 1.0f, std::string());

    std::error_code kit_error;
    bool kit_changed = build_kit_changed(root, program, kit_error);
    if (kit_error) return install_failed(kit_error.message());
    if (kit_changed) {
        // Both places normally name the same file, since update_can_install requires the two
        // folders to be the same. The check against renamed_modules keeps it from being handled
        // twice.
        for (const fs::path& module : {services.data_folder() / game_module_file_name, program / game_module_file_name}) {
            bool listed = false;
            for (const fs::path& done : work.renamed_modules) listed = listed || same_folder(done, module);
            if (listed) continue;
            fs::file_status module_status = fs::symlink_status(module, ec);
            if (ec || !fs::exists(module_status)) continue;
            fs::path backup = with_old_suffix(module);
            // A backup left from an earlier update would be in the way: rename cannot replace a
            // folder that has contents, for example.
            fs::remove_all(backup, ec);
            fs::rename(module, backup, ec);
            if (ec)
                return fail_and_roll_back(work, "cannot replace " + module.string() + " (" + ec.message() + ")");
            work.renamed_modules.push_back(module);
            std::fprintf(stderr, "UPDATE the new version rebuilds the game module from the ROM (build kit changed)\n");
        }
    }

    // Every file of the new version, listed in full before anything moves, so that a
    // walk that fails part-way installs nothing.
    std::vector<fs::path> files;
    // Both sides are resolved before the relative path is formed, so a link leading out of the
    // package shows up as a ".." component and is refused.
    const fs::path canonical_root = fs::weakly_canonical(root, ec);
    if (ec) return fail_and_roll_back(work, ec.message());
    fs::recursive_directory_iterator walk(root, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        bool link = walk->is_symlink(ec);
        if (ec) break;
        bool regular = walk->is_regular_file(ec);
        if (ec) break;
        // Folders are not listed. They are created as parents when a file moves in, so an empty
        // folder in the package is not installed.
        if (!link && !regular) continue;
        fs::path canonical = fs::weakly_canonical(walk->path(), ec);
        if (ec) break;
        fs::path relative = canonical.lexically_relative(canonical_root);
        if (!stays_inside(relative))
            return fail_and_roll_back(work, "the package holds a path outside the program folder: " +
                                                walk->path().lexically_relative(root).string());
        files.push_back(relative);
    }
    if (ec) return fail_and_roll_back(work, ec.message());

    for (const fs::path& relative : files) {
        if (kept_by_update(relative)) continue;
        const fs::path source = root / relative;
        const fs::path target = program / relative;
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);

        fs::path backup;
        fs::file_status target_status = fs::symlink_status(target, ec);
        if (!ec && fs::exists(target_status)) {
            backup = with_old_suffix(target);
            fs::remove_all(backup, ignored); // a stale leftover, file or folder
            // The old file is moved aside, not overwritten. A running program keeps using its
            // renamed file, and a rollback can bring it back.
            fs::rename(target, backup, ec);
            if (ec)
                return fail_and_roll_back(work, "cannot replace " + target.string() + " (" + ec.message() + ")");
        }
        fs::rename(source, target, ec);
        if (ec) {
            std::string text = "cannot install " + target.string() + " (" + ec.message() + ")";
            // This file is not in work.installed yet, so the rollback would not know its backup;
            // it has to be put back here. The text is built first because the rename's outcome is
            // ignored.
            if (!backup.empty()) fs::rename(backup, target, ignored);
            return fail_and_roll_back(work, text);
        }
        // Recorded only after both renames succeeded. An empty backup tells the rollback that it
        // should just delete the target.
        work.installed.push_back({target, backup});
    }

    {
        // Opened for appending, so backups from an earlier update that could not be removed yet
        // stay listed.
        std::ofstream list(work_folder / "cleanup.txt", std::ios::app);
        for (const InstalledPair& pair : work.installed) {
            if (!pair.backup.empty()) list << pair.backup.string() << '\n';
        }
        for (const fs::path& module : work.renamed_modules) list << with_old_suffix(module).string() << '\n';
    }
    // Only the unpacked files and the archive go; .update itself must remain, because cleanup.txt
    // is read at the next start.
    fs::remove_all(unpacked, ec);
    fs::remove(download_file, ec);

    std::fprintf(stderr, "UPDATE installed %s: %zu files\n", status.latest.c_str(), work.installed.size());
    return finish_installed();
}

} // namespace

// Compares only the first component, with exact case: "saves/slot1" is kept, while "docs/saves" is
// replaced like any other file.
bool kept_by_update(const fs::path& relative) {
    if (relative.empty()) return false;
    const std::string first = relative.begin()->string();
    for (const char* kept : {"kestrune.ini", "saves", "kestrune.log", "game_build", ".update",
                             "gamecontrollerdb_user.txt"}) {
        if (first == kept) return true;
    }
    return false;
}

// The first check that fails supplies the reason, and on success reason is left untouched. A
// missing launched_by_yarrowgate callback counts as not launched that way. Differing data and
// program folders are taken as the sign that the program folder cannot be written.
bool update_can_install(const UpdaterServices& services, const UpdateStatus& status, std::string& reason) {
    if (services.launched_by_yarrowgate && services.launched_by_yarrowgate()) {
        reason = "Yarrowgate installs updates";
        return false;
    }
    if (status.state != UpdateStateAvailable) {
        reason = "no newer release";
        return false;
    }
    if (status.asset_name.empty()) {
        reason = "the release has no package for this system";
        return false;
    }
    if (!services.data_folder || !services.executable_folder ||
        !same_folder(services.data_folder(), services.executable_folder())) {
        reason = "the program folder is not writable";
        return false;
    }
    return true;
}

UpdateInstallStatus install_failed(const std::string& text) {
    set_install_progress(InstallStageFailed, 0.0f, text);
    std::fprintf(stderr, "UPDATE install failed: %s\n", text.c_str());
    return current_install_status();
}

// Errors are ignored so that one file that cannot be restored does not stop the others. Files go
// back in the reverse order of their installation.
void rollback_install(const std::vector<InstalledPair>& installed, const std::vector<fs::path>& renamed_modules) {
    std::error_code ignored;
    for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
        fs::remove(it->target, ignored);
        if (!it->backup.empty()) fs::rename(it->backup, it->target, ignored);
    }
    // Must follow the loop above. If the package brought its own game module, that file was
    // installed without a backup, and its removal would delete the old module had it been restored
    // first.
    for (const fs::path& module : renamed_modules) fs::rename(with_old_suffix(module), module, ignored);
}

UpdateInstallStatus update_install_now(const UpdaterServices& services, const std::string& repository,
                                       UpdateStatus status) {
    InstallWork work;
    try {
        return install_steps(services, repository, status, work);
    } catch (const std::exception& e) {
        try {
            return fail_and_roll_back(work, e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            return fail_and_roll_back(work, "the install stopped on an unexpected error");
        } catch (...) {
        }
    }
    // Reached only when building or reporting the failure threw as well, for instance for lack of
    // memory. The result then carries no text.
    set_install_progress(InstallStageFailed, 0.0f, std::string());
    return UpdateInstallStatus{InstallStageFailed, 0.0f, std::string()};
}
