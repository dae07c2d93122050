/*
 * Hands out one process-wide mutex, constructed thread-safely on the first call.
 */
#include "platform/gui_lock.h"

namespace platform {

std::mutex& gui_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace platform
