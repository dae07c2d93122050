// The bytes that the stream threads may hold at once for the files they are reading and
// decoding, so that several large images in flight cannot add up past a bound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace RO64 {

// Shared by the stream threads; each holds at most one claim at a time, so waiting for
// room cannot close a circle.
class StreamByteBudget {
public:
    explicit StreamByteBudget(uint64_t limit) : limit(limit) {}

    // Waits until `bytes` fit beside what the other threads hold, then holds them. A claim
    // larger than the whole budget waits until nothing else is held.
    void acquire(uint64_t bytes);
    void release(uint64_t bytes);

private:
    const uint64_t limit;
    std::mutex mutex;
    std::condition_variable released;
    uint64_t holding = 0;
};

// Holds a claim for the life of a scope.
class StreamByteClaim {
public:
    StreamByteClaim(StreamByteBudget& budget, uint64_t bytes) : budget(budget), bytes(bytes) { budget.acquire(bytes); }
    ~StreamByteClaim() { budget.release(bytes); }
    StreamByteClaim(const StreamByteClaim&) = delete;
    StreamByteClaim& operator=(const StreamByteClaim&) = delete;

private:
    StreamByteBudget& budget;
    const uint64_t bytes;
};

} // namespace RO64
