/*
 * Numbers submissions with a rising counter and lets one thread wait on the fence for them.
 * `watched` is the last ticket given out and `completed` the last one finished, both guarded by
 * `mutex`. Callers and the thread share one condition, hence `notify_all` throughout.
 */
#include "ro64/common/gpu/submission_watcher.h"

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/system/thread_control.h"

namespace RO64 {

SubmissionWatcher::SubmissionWatcher(RenderWorker* worker_, const std::string& threadName) : worker(worker_) {
    // The name is captured by value, as the caller's string may be gone before the thread reads
    // it.
    thread = std::thread([this, threadName] {
        setCurrentThreadName(threadName);
        threadLoop();
    });
}

SubmissionWatcher::~SubmissionWatcher() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    condition.notify_all();
    thread.join();
}

uint64_t SubmissionWatcher::watch() {
    uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex);
        ticket = ++watched;
    }
    condition.notify_all();
    return ticket;
}

bool SubmissionWatcher::done(uint64_t ticket) {
    std::lock_guard lock(mutex);
    return completed >= ticket;
}

void SubmissionWatcher::waitFor(uint64_t ticket) {
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return completed >= ticket; });
}

void SubmissionWatcher::threadLoop() {
    std::unique_lock lock(mutex);
    while (true) {
        // What was watched is waited for even when stopping: its waiters must return.
        condition.wait(lock, [&] { return watched > completed || stopping; });
        // Reached with equal counters only when stopping, so nothing is left to wait for.
        if (watched == completed) {
            return;
        }
        // Noted before unlocking, so that a ticket issued during the wait is not marked complete
        // with this one.
        const uint64_t ticket = watched;
        lock.unlock();
        worker->wait();
        lock.lock();
        completed = ticket;
        condition.notify_all();
    }
}

} // namespace RO64
