// Texture packs for tests: file trees on disk, and zip archives of them made by the zip tool.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

#include "platform/child_process.h"
#include "ro64/textures/file_system.h"
#include "tests/frontend/temp_folder.h"

using PackFiles = std::map<std::string, std::string>; // relative path -> bytes

inline void writeTree(const std::filesystem::path& root, const PackFiles& files) {
    for (const auto& [name, bytes] : files) {
        std::filesystem::create_directories((root / name).parent_path());
        write_file(root / name, bytes);
    }
}

// A folder pack at root/"pack" with files, whose sub-folder "locked" (holding a file) the user
// nobody cannot read, while the rest stays readable to everyone. Returns the locked folder;
// give it back its rights before the folder is removed.
inline std::filesystem::path writeLockedPack(const std::filesystem::path& root, PackFiles files) {
    namespace fs = std::filesystem;
    files["locked/b.png"] = "B";
    writeTree(root / "pack", files);
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root / "pack/locked", fs::perms::none);
    return root / "pack/locked";
}

// Runs body in a child process as the user nobody (tests may run as root, who reads any
// folder), its standard error into the file errors. Returns the child's exit code: body's
// result, or -1 when the child did not end normally.
inline int runAsNobody(const std::function<int()>& body, const std::filesystem::path& errors) {
    const int messages = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (messages < 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(messages, STDERR_FILENO);
        constexpr uid_t nobody = 65534;
        if (::geteuid() == 0 && (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0))
            ::_exit(2);
        ::_exit(body());
    }
    ::close(messages);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs the zip tool in folder with the arguments; its output goes to zip.log beside the
// folder. Returns the tool's exit code.
inline int runZip(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    std::string program = "/usr/bin/zip";
    if (const char* path = std::getenv("PATH")) {
        std::string list = path;
        for (size_t start = 0; start <= list.size();) {
            const size_t stop = std::min(list.find(':', start), list.size());
            const std::filesystem::path candidate = std::filesystem::path(list.substr(start, stop - start)) / "zip";
            if (stop > start && ::access(candidate.c_str(), X_OK) == 0) {
                program = candidate;
                break;
            }
            start = stop + 1;
        }
    }
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return platform::run_program_logged(command, folder, folder.parent_path() / "zip.log");
}

// Bytes that deflate well, and bytes that do not.
inline std::string patternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char("texture "[i % 8] + (i / 4096) % 3);
    return bytes;
}
inline std::string noiseBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = char(seed >> 24);
    }
    return bytes;
}

// Every file that the pack lists, with what it loads.
inline PackFiles readWholePack(const RO64::FileSystem& pack) {
    PackFiles files;
    for (auto it = pack.begin(); it != pack.end(); ++it) {
        std::vector<uint8_t> bytes;
        const bool loaded = pack.load(*it, bytes);
        files[*it] = loaded ? std::string(bytes.begin(), bytes.end()) : "<load failed>";
    }
    return files;
}
