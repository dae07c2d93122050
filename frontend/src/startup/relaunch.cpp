#include "frontend/src/startup/relaunch.h"

#include "platform/child_process.h"

#include <cstdio>
#include <system_error>

bool relaunch_program(const std::vector<std::string>& arguments, const std::filesystem::path& program) {
    std::filesystem::path file = program;
    if (file.empty()) {
        std::error_code ec;
        file = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return false;
    }
    // A bare name would be searched in PATH; the program file is always meant literally.
    if (file.native().find('/') == std::string::npos) file = std::filesystem::path(".") / file;
    std::string error;
    return platform::start_program(file.string(), arguments, error);
}
