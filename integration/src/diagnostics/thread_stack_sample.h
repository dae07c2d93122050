// Taking another thread's stack from outside it: a private real-time signal makes the
// thread copy at most 48 return addresses into a slot kept for it, in its own signal
// handler, and the caller waits for the answer. Names are looked up afterwards, once the
// thread runs again. The handler restarts what it interrupted (SA_RESTART); calls that end
// with EINTR all the same must be retried by the sampled thread.
#pragma once

constexpr int kMaxSampledFrames = 48;

enum class StackSample {
    Taken,      // `count` frames, innermost first (possibly 0)
    NoAnswer,   // the thread did not answer in time
    Gone,       // no such thread
};

// Installs the handler once per process. Only one thread at a time may take samples.
void install_stack_sample_handler();
StackSample sample_thread_stack(long thread_id, void** frames, int& count);
