// The host side of one guest thread: its host thread and the two semaphores of the
// hand-over. Owned by the runtime until the cleanup thread joins and frees it.
#pragma once

#include <thread>

#include <concurrentqueue/blockingconcurrentqueue.h> // also brings its lightweight semaphore

namespace guestos {

struct UltraThreadContext {
    std::thread host;
    // Released once each time the thread may run.
    moodycamel::LightweightSemaphore running{0, 10000};
    // Released once when the host thread has set itself up.
    moodycamel::LightweightSemaphore initialized{0, 10000};
};

} // namespace guestos
