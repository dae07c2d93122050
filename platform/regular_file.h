// Reading a file that must be a regular file, without ever waiting on a named pipe or a
// device that stands where the file should be.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct RegularFileRead {
    std::optional<std::string> text;   // the whole file; empty optional when it was not read
    bool missing = false;              // nothing of that name (or a dangling link)
    std::string problem;               // why it was not read, when it exists: "not a regular file" or the system's text
};

// Opens path (following links) without blocking, and reads it only when it is a regular
// file.
RegularFileRead read_regular_file(const std::filesystem::path& path);

// True when something other than a regular file (a folder, a named pipe, a device, a
// socket) stands at path, following links. Never opens it.
bool is_other_than_regular_file(const std::filesystem::path& path);

} // namespace platform
