// Waits for a worker's submissions on a thread of its own, so that any number of threads can
// wait for one, or ask whether it is done, without touching the worker's fence: a fence is
// waited on and reset by one thread only.
//
// The worker's owner submits with `RenderWorker::execute` and then calls `watch`; it neither
// submits nor waits on the worker again until the ticket is done.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace RO64 {

class RenderWorker;

class SubmissionWatcher {
public:
    // Starts the watching thread with this name; the worker outlives the watcher.
    SubmissionWatcher(RenderWorker* worker, const std::string& threadName);
    // Waits for what is watched, then joins the thread.
    ~SubmissionWatcher();
    SubmissionWatcher(const SubmissionWatcher&) = delete;
    SubmissionWatcher& operator=(const SubmissionWatcher&) = delete;

    // The worker's last execution is watched from now on; its ticket (never 0).
    uint64_t watch();
    // Whether the execution of that ticket is done; ticket 0 is always done.
    bool done(uint64_t ticket);
    // Blocks until it is.
    void waitFor(uint64_t ticket);

private:
    void threadLoop();

    RenderWorker* const worker;
    std::mutex mutex;
    std::condition_variable condition;
    uint64_t watched = 0;
    uint64_t completed = 0;
    bool stopping = false;
    std::thread thread;
};

} // namespace RO64
