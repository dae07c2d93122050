#include "gamemodule/build_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gamemodule {

std::filesystem::path build_lock_file(const BuildPaths& paths) {
    std::filesystem::path file = paths.build_dir;
    file += ".lock";
    return file;
}

BuildLock::~BuildLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool BuildLock::try_take(const std::filesystem::path& file, std::string& error) {
    if (fd_ < 0) {
        // Close-on-exec: a tool the build starts must not keep the lock past the build.
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error = "Could not open " + file.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    // flock locks belong to the open file, so two builds in one process exclude each other too.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) error = "Could not lock " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    held_ = true;
    return true;
}

bool BuildLock::wait(std::string& error) {
    if (fd_ < 0) {
        error = "The build lock was never opened.";
        return false;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = std::string("Could not lock the build folder: ") + std::strerror(errno);
        return false;
    }
    held_ = true;
    return true;
}

}  // namespace gamemodule
