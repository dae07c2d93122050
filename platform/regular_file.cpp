/*
 * Reads a whole regular file into a string, or tells whether something else stands at a path. The
 * reader checks the type on the open descriptor, so the check and the reads concern the same file
 * even if the path is replaced meanwhile.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

RegularFileRead read_regular_file(const std::filesystem::path& path) {
    RegularFileRead result;
    // Non-blocking: opening a named pipe for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.missing = errno == ENOENT;
        if (!result.missing) result.problem = std::strerror(errno);
        return result;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.problem = "not a regular file";
        ::close(fd);
        return result;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            // End of file: an empty file gives an engaged, empty text, not an empty optional.
            break;
        } else if (errno != EINTR) {
            // EINTR leads to another read. Other errors drop what was gathered, so text never
            // holds part of a file.
            result.problem = std::strerror(errno);
            ::close(fd);
            return result;
        }
    }
    ::close(fd);
    result.text = std::move(text);
    return result;
}

bool is_other_than_regular_file(const std::filesystem::path& path) {
    struct stat info;
    // A failed stat, as for a missing path, gives false.
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

} // namespace platform
