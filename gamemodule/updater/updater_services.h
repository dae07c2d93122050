// What the updater needs from the rest of the program, handed in by the caller so
// that the updater itself depends on nothing but the standard library and libcurl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct UpdaterServices {
    // SHA-256 of a whole buffer as 64 lower-case hexadecimal digits.
    std::function<std::string(const std::uint8_t* data, std::size_t size)> sha256_hex;
    // The folder where the program keeps what it writes.
    std::function<std::filesystem::path()> data_folder;
    // The folder of the running program file.
    std::function<std::filesystem::path()> executable_folder;
    // True when the outside launcher started the program (it installs updates itself).
    std::function<bool()> launched_by_yarrowgate;
    // Runs arguments[0] with the rest as its arguments in the working folder, its
    // standard output and error appended to the log file; the exit code, or -1 when
    // the program cannot be started.
    std::function<int(const std::vector<std::string>& arguments, const std::filesystem::path& working_folder,
                      const std::filesystem::path& log_file)>
        run_tool_logged;
};
