// Address space for guest memory: 4 GiB reserved without backing, the first 512 MiB of
// it made readable and writable. Pages start zeroed and are backed on first touch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr size_t kGuestMemoryReserve = size_t{4} << 30;
constexpr size_t kGuestMemoryCommit = size_t{512} << 20;

struct GuestMemory {
    uint8_t* base = nullptr; // null when the reservation failed
    std::string error;       // what failed, with the system's reason
};

GuestMemory reserve_guest_memory();

// Gives the whole reservation back; `base` must come from reserve_guest_memory.
void release_guest_memory(uint8_t* base);

} // namespace platform
