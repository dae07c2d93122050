#include "platform/file_image.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr uintptr_t page_size = 4096;

// Only whole pages inside the buffer are advised; the advice is a hint, and a system
// without huge pages simply ignores it.
void advise_huge_pages(uint8_t* data, size_t size) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page_size - 1) & ~(page_size - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page_size - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

bool read_exactly_to_end(int fd, uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    // The file must end here: one more byte means it grew while being read.
    uint8_t extra;
    ssize_t n;
    while ((n = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {}
    return n == 0;
}

bool read_file_image(int fd, size_t size, std::vector<uint8_t>& image) {
    image.clear();
    image.shrink_to_fit();
    image.reserve(size);
    advise_huge_pages(image.data(), size);
    image.resize(size);
    if (read_exactly_to_end(fd, image.data(), size)) return true;
    image.clear();
    return false;
}

} // namespace platform
