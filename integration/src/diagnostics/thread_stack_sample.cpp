#include "integration/src/diagnostics/thread_stack_sample.h"

#include "frontend/src/log/stack_trace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kAnswerTimeout = std::chrono::milliseconds(100);

// A private real-time signal; the thread dump uses SIGRTMIN + 3.
int sample_signal() { return SIGRTMIN + 4; }

long current_thread_id() { return syscall(SYS_gettid); }

// The one request between the sampler and a sampled thread's signal handler. The handler
// answers only a request for its own thread, so a late answer to an abandoned request
// never lands under another thread's name.
enum SlotState : int { kIdle, kRequested, kCapturing, kDone };
struct SampleSlot {
    std::atomic<int> state{kIdle};
    std::atomic<long> target{0};
    void* frames[kMaxSampledFrames];
    int count = 0;
};
SampleSlot slot;

void sample_handler(int, siginfo_t*, void* context) {
    const int saved_errno = errno;
    int requested = kRequested;
    if (slot.target.load() == current_thread_id() && slot.state.compare_exchange_strong(requested, kCapturing)) {
        slot.count = frames_from_signal_context(context, slot.frames, kMaxSampledFrames);
        slot.state.store(kDone);
    }
    errno = saved_errno;
}

} // namespace

void install_stack_sample_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* warm[2];
        backtrace(warm, 2);   // loads the unwinder now: the handler must not
        struct sigaction action {};
        action.sa_sigaction = sample_handler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(sample_signal(), &action, nullptr);
    });
}

StackSample sample_thread_stack(long thread, void** frames, int& count) {
    count = 0;
    slot.target.store(thread);
    slot.state.store(kRequested);
    if (syscall(SYS_tgkill, getpid(), thread, sample_signal()) != 0) {
        const bool gone = errno == ESRCH;
        slot.state.store(kIdle);
        return gone ? StackSample::Gone : StackSample::NoAnswer;
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (slot.state.load() != kDone) {
        if (std::chrono::steady_clock::now() > deadline) {
            int requested = kRequested;
            if (slot.state.compare_exchange_strong(requested, kIdle)) return StackSample::NoAnswer;
            // The handler is taking the stack right now: wait for it.
            while (slot.state.load() != kDone) std::this_thread::yield();
            break;
        }
        std::this_thread::yield();
    }
    count = slot.count;
    std::memcpy(frames, slot.frames, sizeof(void*) * static_cast<size_t>(count));
    slot.state.store(kIdle);
    return StackSample::Taken;
}

