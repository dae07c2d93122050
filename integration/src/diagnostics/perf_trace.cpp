/*
 * Writes events as CSV rows to one buffered file shared by the whole process. An atomic flag lets
 * calls return without locking while the trace is off, and a mutex guards the file and its buffer.
 * Opening closes an earlier trace first, and a flush passes on to the profiler's file even when
 * the trace is off.
 */
#include "integration/src/diagnostics/perf_trace.h"

#include "integration/src/diagnostics/gfx_profiler.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

constexpr size_t kTraceBufferBytes = 1 << 20;

struct PerfTrace {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::unique_ptr<char[]> buffer;
    std::chrono::steady_clock::time_point start;
    std::atomic<bool> on{false};
};

PerfTrace& trace() {
    static PerfTrace state;
    return state;
}

} // namespace

bool perf_open(const std::string& path) {
    // Runs before the lock below because perf_close takes the same mutex, which is not recursive.
    perf_close();
    PerfTrace& t = trace();
    std::lock_guard lock(t.mutex);
    t.file = std::fopen(path.c_str(), "w");
    if (!t.file) {
        std::fprintf(stderr, "PERF cannot open %s\n", path.c_str());
        return false;
    }
    // stdio uses this memory until fclose, and setvbuf has to come before the first write to the
    // file.
    t.buffer = std::make_unique<char[]>(kTraceBufferBytes);
    std::setvbuf(t.file, t.buffer.get(), _IOFBF, kTraceBufferBytes);
    t.start = std::chrono::steady_clock::now();
    std::fputs("kind,t_us,a,b\n", t.file);
    t.on.store(true);
    return true;
}

bool perf_enabled() { return trace().on.load(std::memory_order_relaxed); }

void perf_event(char kind, uint64_t a, uint64_t b) {
    PerfTrace& t = trace();
    if (!t.on.load(std::memory_order_relaxed)) return;
    // The clock is read before the lock, so a row's time is when its event happened.
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(t.mutex);
    // The trace may have been closed between the flag test and the lock.
    if (!t.file) return;
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(now - t.start).count();
    std::fprintf(t.file, "%c,%lld,%llu,%llu\n", kind, micros, static_cast<unsigned long long>(a),
                 static_cast<unsigned long long>(b));
}

void perf_flush() {
    PerfTrace& t = trace();
    if (t.on.load()) {
        std::lock_guard lock(t.mutex);
        if (t.file) std::fflush(t.file);
    }
    write_gfx_profile();
}

void perf_close() {
    PerfTrace& t = trace();
    t.on.store(false);
    std::lock_guard lock(t.mutex);
    // fclose writes out what the buffer still holds, so the buffer is released only afterwards.
    if (t.file) std::fclose(t.file);
    t.file = nullptr;
    t.buffer.reset();
}
