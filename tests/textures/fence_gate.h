// Holds a thread inside a GPU wait until the test lets it through: opened for good, or one
// passage at a time.
#pragma once

#include <condition_variable>
#include <mutex>

namespace texture_test {

class FenceGate {
public:
    // Closes the gate and forgets earlier arrivals.
    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        arrivals = 0;
        permits = 0;
    }
    // Called by the thread under test: waits while the gate is closed and no passage is allowed.
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        arrivals++;
        changed.notify_all();
        changed.wait(lock, [this] { return !closed || permits > 0; });
        if (closed) permits--;
    }
    void waitForArrival() { waitForArrivals(1); }
    // Waits until count passages (allowed or not yet) have reached the gate since it closed.
    void waitForArrivals(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return arrivals >= count; });
    }
    // Lets one more thread through while the gate stays closed.
    void allowOne() {
        std::lock_guard<std::mutex> lock(mutex);
        permits++;
        changed.notify_all();
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    int arrivals = 0;
    int permits = 0;
};

} // namespace texture_test
