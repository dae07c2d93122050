// The ring of four workloads between the display-list thread and the thread that renders
// them. The display-list thread writes the workload at the write cursor and hands it over by
// advancing the cursor; whatever renders workloads sits behind the hand-over hook.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "ro64/hle/workload/workload.h"

namespace RO64 {

class WorkloadQueue;

// The consumer's side of the ring.
class WorkloadHandOver {
public:
    virtual ~WorkloadHandOver() = default;
    // The workload at `index` is complete and now belongs to the consumer until it gives the
    // slot back. Called before the cursor moves; blocks while the ring is full.
    virtual void workloadWritten(WorkloadQueue& queue, uint32_t index) = 0;
    // The last written workload is to be rendered again (the debugger paused the game).
    virtual void repeatLastWorkload(WorkloadQueue& queue) = 0;
    // Return once the workload with that id was processed or the consumer stopped.
    virtual void waitForProcessed(uint64_t id) = 0;
    // Return once the consumer is between workloads.
    virtual void waitForIdle() = 0;
};

class WorkloadQueue {
public:
    static constexpr uint32_t Size = 4;

    WorkloadQueue() = default;
    WorkloadQueue(const WorkloadQueue&) = delete;
    WorkloadQueue& operator=(const WorkloadQueue&) = delete;

    // Without a hook the ring hands nothing over and the waits return at once.
    void setHandOver(WorkloadHandOver* handOver) { hook = handOver; }

    Workload& writeWorkload() { return workloads[writeCursor]; }
    uint32_t lastWrittenIndex() const { return (writeCursor + Size - 1) % Size; }
    void advanceWriteCursor();
    void repeatLastWorkload();
    void waitForProcessed(uint64_t id);
    void waitForIdle();

    std::array<Workload, Size> workloads;
    uint32_t writeCursor = 0;
    // The application's debug option 1 (F2); nothing reads it.
    std::atomic<bool> debugFlag{false};

private:
    WorkloadHandOver* hook = nullptr;
};

} // namespace RO64
