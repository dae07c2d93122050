// Guest threads on host threads, one running at a time, scheduled by the libultra
// priorities kept in the guest's own thread records. Thread arguments are guest
// addresses of those records; 0 means the calling guest thread where noted.
#pragma once

#include <cstdint>
#include <exception>

namespace guestos {

// Thrown to end a guest thread; caught by the thread body and by the Game Start Thread.
class thread_terminated : public std::exception {};

void create_guest_thread(uint8_t* rdram, uint32_t t, int32_t id, uint32_t entry, uint32_t arg, uint32_t sp,
                         int32_t priority);
void start_guest_thread(uint8_t* rdram, uint32_t t);
void destroy_guest_thread(uint8_t* rdram, uint32_t t);
int32_t get_thread_priority(uint8_t* rdram, uint32_t t);
void set_thread_priority(uint8_t* rdram, uint32_t t, int32_t priority);
[[noreturn]] void pause_self(uint8_t* rdram);

} // namespace guestos
