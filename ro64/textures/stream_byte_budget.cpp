/*
 * Makes a thread wait until its bytes fit the shared limit.
 */
#include "ro64/textures/stream_byte_budget.h"

namespace RO64 {

void StreamByteBudget::acquire(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return holding == 0 || holding + bytes <= limit; });
    holding += bytes;
}

void StreamByteBudget::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding -= bytes;
    }
    // Wakes all waiters, since claims differ in size and several may now fit.
    released.notify_all();
}

} // namespace RO64
