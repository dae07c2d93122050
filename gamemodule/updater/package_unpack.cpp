/*
 * Unpacks a package with the external bsdtar and answers questions about the resulting tree.
 * unpack_with_tar makes two passes over the archive, one to list the names and one to extract, and
 * extraction starts only if every listed name passes. unpacked_package_is_plain then inspects what
 * is on disk, since a name listing does not show entry types. build_kit_changed compares the new
 * tree with the installed one through files_equal.
 */
#include "gamemodule/updater/package_unpack.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A listed entry name leaves the destination when it is absolute or has a ".." component.
bool entry_name_leaves_folder(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/') return true;
    std::size_t start = 0;
    // Walks the components between slashes: "a/../b" gives "a", ".." and "b" and is refused, while
    // "..a/b" passes because only a whole ".." counts.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// Turns a tool's exit code into a message, with -1 meaning it never started. Returns false so that
// callers can return its result directly.
bool tar_failed(int code, std::string& error) {
    if (code == -1) {
        error = "could not run bsdtar";
    } else {
        error = "the package could not be unpacked (tar " + std::to_string(static_cast<unsigned>(code)) + ")";
    }
    return false;
}

} // namespace

bool unpack_with_tar(const UpdaterServices& services, const fs::path& archive, const fs::path& destination,
                     std::string& error) {
    std::error_code ec;
    const fs::path tool = package_unpack_tool;
    if (!fs::exists(tool, ec)) {
        error = ec && ec != std::errc::no_such_file_or_directory
                    ? ec.message()
                    : "this system has no bsdtar (the package libarchive-tools is needed)";
        return false;
    }
    if (!services.run_tool_logged) {
        error = "could not run bsdtar";
        return false;
    }

    const fs::path work = archive.parent_path();
    const fs::path listing = work / "package-contents.txt";
    // A runner that appends to its log, as gamemodule::run_tool_logged does, would otherwise add
    // to an old listing, and stale names would be checked as well.
    fs::remove(listing, ec);
    int code = services.run_tool_logged({tool.string(), "-tf", archive.string()}, work, listing);
    if (code != 0) return tar_failed(code, error);
    {
        // The inner scope closes the listing before it is removed.
        std::ifstream names(listing, std::ios::binary);
        std::string line;
        while (std::getline(names, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (entry_name_leaves_folder(line)) {
                error = "the package holds a path outside the program folder: " + line;
                return false;
            }
        }
    }
    fs::remove(listing, ec);

    code = services.run_tool_logged({tool.string(), "-xf", archive.string(), "-C", destination.string()}, work,
                                    work / "unpack.log");
    if (code != 0) return tar_failed(code, error);
    return true;
}

bool unpacked_package_is_plain(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // symlink_status looks at the link itself; a status that follows links would report the
        // target's type and hide the link.
        fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        std::string name = it->path().lexically_relative(folder).string();
        if (fs::is_symlink(status)) {
            error = "the package holds a symbolic link: " + name;
            return false;
        }
        if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
            error = "the package holds an entry that is neither a file nor a folder: " + name;
            return false;
        }
    }
    // Errors from opening the folder, reading a status or advancing all end here, so a partly
    // walked tree is not accepted.
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

// Compares sizes first, then contents in 64 KiB blocks: two files of 70000 bytes take reads of
// 65536 and 4464. Two empty files are equal.
bool files_equal(const fs::path& first, const fs::path& second) {
    std::error_code ec;
    if (!fs::is_regular_file(first, ec) || !fs::is_regular_file(second, ec)) return false;
    std::uintmax_t size = fs::file_size(first, ec);
    if (ec || size != fs::file_size(second, ec) || ec) return false;

    std::ifstream a(first, std::ios::binary);
    std::ifstream b(second, std::ios::binary);
    if (!a.is_open() || !b.is_open()) return false; // unreadable: not known to be equal
    std::vector<char> buffer_a(65536), buffer_b(65536);
    std::uintmax_t compared = 0;
    while (true) {
        a.read(buffer_a.data(), static_cast<std::streamsize>(buffer_a.size()));
        b.read(buffer_b.data(), static_cast<std::streamsize>(buffer_b.size()));
        std::streamsize got_a = a.gcount();
        std::streamsize got_b = b.gcount();
        if (a.bad() || b.bad()) return false;
        if (got_a != got_b || std::memcmp(buffer_a.data(), buffer_b.data(), static_cast<std::size_t>(got_a)) != 0)
            return false;
        compared += static_cast<std::uintmax_t>(got_a);
        if (a.eof() || b.eof() || got_a == 0) break;
    }
    // Guards against a file that changed length after its size was taken.
    return compared == size;
}

// A false result means "unchanged" only when error is clear, so callers must check error too.
bool build_kit_changed(const fs::path& new_root, const fs::path& installed, std::error_code& error) {
    error.clear();
    const fs::path setup = new_root / "setup";
    std::error_code ec;
    bool has_setup = fs::is_directory(setup, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        error = ec;
        return false;
    }
    // A package without a setup folder brings no kit, and the tools are then not compared.
    if (!has_setup) return false;

    std::vector<fs::path> relative;
    // Root and files are both made canonical, so the relative paths stay inside the root even when
    // new_root itself is reached through a link.
    const fs::path root = fs::weakly_canonical(new_root, ec);
    if (ec) {
        error = ec;
        return false;
    }
    fs::recursive_directory_iterator it(setup, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        bool regular = it->is_regular_file(ec);
        if (ec) break;
        if (!regular) continue;
        fs::path canonical = fs::weakly_canonical(it->path(), ec);
        if (ec) break;
        relative.push_back(canonical.lexically_relative(root));
    }
    if (ec) {
        error = ec;
        return false;
    }

    // The packed archive stands for all the tools when present; otherwise the three unpacked tools
    // are compared one by one.
    bool packed_kit = fs::exists(new_root / "tools" / "buildkit.tar.xz", ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        error = ec;
        return false;
    }
    if (packed_kit) {
        relative.push_back(fs::path("tools") / "buildkit.tar.xz");
    } else {
        relative.push_back(fs::path("tools") / "GuestRecomp");
        relative.push_back(fs::path("tools") / "UcodeRecomp");
        relative.push_back(fs::path("tools") / "zig" / "zig");
    }

    // The first difference settles the answer. files_equal is false for a missing file, so a file
    // new to this package counts as changed.
    for (const fs::path& r : relative) {
        if (!files_equal(new_root / r, installed / r)) return true;
    }
    return false;
}
