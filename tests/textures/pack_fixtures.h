// Texture packs for tests: file trees on disk, and zip archives of them made by the zip tool.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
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
