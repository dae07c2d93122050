// Stand-ins that the present path's tests drive it with: the demo's VI mode, a clock that
// records the pacing's sleeps, and a workload consumer that holds chosen workloads back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "ro64/common/vi/vi_register_snapshot.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/present_pacing.h"

namespace render_test {

// The demo's NTSC 320 × 240 16-bit mode with gamma off, its framebuffer at 0x100000.
inline RO64::VIRegisterSnapshot ntsc320(uint32_t framebuffer = 0x100000) {
    RO64::VIRegisterSnapshot vi;
    vi.status = 0x3116;
    vi.origin = framebuffer + 320 * 2;
    vi.width = 320;
    vi.intr = 0x20D;
    vi.burst = 0x03E52239;
    vi.vSync = 0x20D;
    vi.hSync = 0xC15;
    vi.leap = 0x0C150C15;
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.vBurst = 0x000E0204;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

// Starts at 1 s and moves 1 ms at every reading; a sleep moves it to the deadline.
class FakeClock : public RO64::PresentClock {
public:
    int64_t now() override {
        std::lock_guard lock(mutex);
        time += 1000000;
        times.push_back(time);
        return time;
    }
    void sleepUntil(int64_t deadline) override {
        std::lock_guard lock(mutex);
        deadlines.push_back(deadline);
        time = std::max(time, deadline);
    }
    std::vector<int64_t> sleeps() {
        std::lock_guard lock(mutex);
        return deadlines;
    }
    std::vector<int64_t> readings() {
        std::lock_guard lock(mutex);
        return times;
    }

private:
    std::mutex mutex;
    int64_t time = 1000000000;
    std::vector<int64_t> deadlines;
    std::vector<int64_t> times;
};

// Every workload counts as processed at once, except the held ones until they are released.
class GatedWorkloads : public RO64::WorkloadHandOver {
public:
    void workloadWritten(RO64::WorkloadQueue&, uint32_t) override {}
    void repeatLastWorkload(RO64::WorkloadQueue&) override {}
    void waitForProcessed(uint64_t id) override {
        std::unique_lock lock(mutex);
        waiting.insert(id);
        condition.notify_all();
        condition.wait(lock, [&] { return held.count(id) == 0 || stopped; });
        waiting.erase(id);
    }
    void waitForIdle() override {}

    void hold(uint64_t id) {
        std::lock_guard lock(mutex);
        held.insert(id);
    }
    void release(uint64_t id) {
        {
            std::lock_guard lock(mutex);
            held.erase(id);
        }
        condition.notify_all();
    }
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        condition.notify_all();
    }
    bool waitUntilWaiting(uint64_t id) {
        std::unique_lock lock(mutex);
        return condition.wait_for(lock, std::chrono::seconds(20), [&] { return waiting.count(id) != 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::set<uint64_t> held;
    std::set<uint64_t> waiting;
    bool stopped = false;
};

} // namespace render_test
