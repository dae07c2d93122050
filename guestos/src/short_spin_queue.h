// Traits for the lock-free queues that a thread waits on with a short time limit, over
// and over (the Gfx Thread every millisecond, the idle guest thread every millisecond,
// the cleanup thread every 10 ms). Each such wait first spins on the queue's semaphore:
// the default 10,000 spins before every one of those sleeps cost more CPU than the
// wake-ups they could save, so these spin 100 times.
#pragma once

#include <concurrentqueue/blockingconcurrentqueue.h>

namespace guestos {

struct ShortSpinQueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
    static const int MAX_SEMA_SPINS = 100;
};

template <typename T>
using ShortSpinQueue = moodycamel::BlockingConcurrentQueue<T, ShortSpinQueueTraits>;

} // namespace guestos
