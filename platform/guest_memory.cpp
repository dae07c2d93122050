/*
 * Maps guest memory in two steps, an inaccessible reservation and then a writable front part. A
 * non-null base means success; on failure the base stays null and error says why.
 */
#include "platform/guest_memory.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace platform {

GuestMemory reserve_guest_memory() {
    GuestMemory result;
    void* p = mmap(nullptr, kGuestMemoryReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        result.error = std::string("cannot reserve 4 GiB of address space for guest memory: ") + std::strerror(errno);
        return result;
    }
    if (mprotect(p, kGuestMemoryCommit, PROT_READ | PROT_WRITE) != 0) {
        // munmap may overwrite errno, so the reason is saved before the reservation is undone.
        const int err = errno;
        munmap(p, kGuestMemoryReserve);
        result.error = std::string("cannot commit 512 MiB of guest memory: ") + std::strerror(err);
        return result;
    }
    result.base = static_cast<uint8_t*>(p);
    return result;
}

void release_guest_memory(uint8_t* base) {
    if (base != nullptr) {
        // One call covers both parts, as mprotect only changed page access.
        munmap(base, kGuestMemoryReserve);
    }
}

} // namespace platform
