/*
 * Samples the stacks of a few renderer threads from a background thread and tallies identical ones
 * under a text key of phase, time bucket and stack. The Gfx thread publishes its phase and start
 * time through atomics, which the sampler reads on each pass; the other threads are found by name
 * in /proc. The counts sit in a map behind a mutex, and the writer rewrites the whole file from it
 * when something has changed. Phase calls have no effect until the profiler is started, and
 * stopping waits for the sampler to leave before it clears the counts.
 */
#include "integration/src/diagnostics/gfx_profiler.h"

#include "integration/src/diagnostics/thread_stack_sample.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// At one pass per millisecond or slower, this leaves at least a second between searches, each of
// which opens a file for every thread of the process.
constexpr int kPassesBetweenThreadSearches = 1000;
constexpr auto kSamplePeriod = std::chrono::milliseconds(1);

long current_thread_id() { return syscall(SYS_gettid); }

int64_t steady_micros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct RendererThread {
    const char* name;
    int phase;
    long id = 0; // 0 until found
};

// The atomics are shared by the Gfx thread, the sampler and the callers that start, write and
// stop. The mutex guards `counts`; `path` is set before the sampler starts.
struct Profiler {
    std::string path;
    std::atomic<bool> on{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};

    std::atomic<int> phase{kGfxPhaseNone};
    std::atomic<int64_t> phaseStart{0};
    std::atomic<long> gfxThread{0};

    std::mutex profileMutex;
    std::map<std::string, uint32_t> counts;
    std::atomic<bool> changed{false};
};

Profiler& profiler() {
    static Profiler state;
    return state;
}

// A thread that ended after the directory was read gives an empty name, which matches none of the
// wanted ones.
std::string thread_comm(const char* id) {
    std::ifstream file(std::string("/proc/self/task/") + id + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// Fills in only the ids that are still 0, so a thread already found keeps its id and the first of
// several threads with one name wins. Linux keeps at most 15 characters of a thread name, and the
// wanted names fit in that.
void find_renderer_threads(RendererThread* threads, size_t count) {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string name = thread_comm(entry->d_name);
        for (size_t i = 0; i < count; i++) {
            if (threads[i].id == 0 && name == threads[i].name) {
                threads[i].id = std::strtol(entry->d_name, nullptr, 10);
                break;
            }
        }
    }
    closedir(dir);
}

// "<module>+0x<offset>" items joined by ";", each module named once per process.
std::string stack_text(void* const* frames, int count, std::map<uintptr_t, std::string>& modules) {
    std::string text;
    char item[64];
    for (int i = 0; i < count; i++) {
        const uintptr_t pc = reinterpret_cast<uintptr_t>(frames[i]);
        Dl_info info{};
        // An address that no loaded module covers keeps base 0 and is printed as "?" with the full
        // address as its offset.
        uintptr_t base = 0;
        const char* name = "?";
        if (dladdr(frames[i], &info) != 0 && info.dli_fbase) {
            base = reinterpret_cast<uintptr_t>(info.dli_fbase);
            // The map is keyed by load address, so the file name is cut out only when a module is
            // first seen. Map nodes do not move, which keeps the c_str() below valid.
            auto [it, inserted] = modules.try_emplace(base);
            if (inserted) {
                const char* file = info.dli_fname ? info.dli_fname : "";
                const char* slash = std::strrchr(file, '/');
                it->second = *file ? (slash ? slash + 1 : file) : "?";
            }
            name = it->second.c_str();
        }
        if (i > 0) text += ';';
        text += name;
        // Offsets from the load address stay comparable between runs: pc 0x7F0000001234 in a
        // module at 0x7F0000000000 becomes "+0x1234".
        std::snprintf(item, sizeof item, "+0x%llX", static_cast<unsigned long long>(pc - base));
        text += item;
    }
    return text;
}

// False when the thread no longer exists.
bool sample(long thread, int phase, int bucket, std::map<uintptr_t, std::string>& modules) {
    void* frames[kMaxSampledFrames];
    int count = 0;
    const StackSample taken = sample_thread_stack(thread, frames, count);
    if (taken == StackSample::Gone) return false;
    // A missed answer or an empty stack is dropped without a count, but the thread still exists,
    // so the caller keeps its id.
    if (taken != StackSample::Taken || count == 0) return true;
    // The thread runs again: module look-ups and text happen now.
    const std::string key = std::to_string(phase) + ',' + std::to_string(bucket) + ',' +
                            stack_text(frames, count, modules);
    Profiler& p = profiler();
    std::lock_guard lock(p.profileMutex);
    p.counts[key]++;
    p.changed.store(true);
    return true;
}

// Splits by time since the phase began: up to 3999 microseconds is 0, 4000 to 7999 is 1, and 8000
// or more is 2, so 5200 falls in bucket 1.
int phase_bucket(int64_t micros_in_phase) {
    if (micros_in_phase < 4000) return 0;
    return micros_in_phase < 8000 ? 1 : 2;
}

void sampler_thread() {
    Profiler& p = profiler();
    RendererThread threads[] = {
        {"RO64 Present", kGfxPhasePresent}, {"RO64 Workload", kGfxPhaseWorkload}, {"RO64 Texture", kGfxPhaseTexture}};
    std::map<uintptr_t, std::string> modules;
    for (int pass = 0; !p.stopRequested.load(); pass++) {
        std::this_thread::sleep_for(kSamplePeriod);
        bool missing = false;
        for (const RendererThread& t : threads) missing |= t.id == 0;
        // Pass 0 searches at once; after that only every thousandth pass does, and only while some
        // id is 0.
        if (missing && pass % kPassesBetweenThreadSearches == 0) find_renderer_threads(threads, std::size(threads));
        for (RendererThread& t : threads) {
            // These threads have no phase start, so their bucket is fixed at 0. Resetting the id
            // of a thread that is gone lets a later search find a successor with the same name.
            if (t.id != 0 && !sample(t.id, t.phase, 0, modules)) t.id = 0;
        }
        const long gfx = p.gfxThread.load();
        const int phase = p.phase.load();
        // Outside a phase the Gfx thread is not interrupted at all.
        if (gfx != 0 && phase != kGfxPhaseNone)
            sample(gfx, phase, phase_bucket(steady_micros() - p.phaseStart.load()), modules);
    }
    // This is the sampler's last access to the shared state, and stop_gfx_profiler waits for it.
    p.running.store(false);
}

} // namespace

void perf_set_phase(int phase) {
    Profiler& p = profiler();
    if (!p.on.load(std::memory_order_relaxed)) return;
    long none = 0;
    // The exchange succeeds only while the stored id is 0, so later callers never replace the
    // first one.
    p.gfxThread.compare_exchange_strong(none, current_thread_id());
    p.phaseStart.store(steady_micros(), std::memory_order_relaxed);
    p.phase.store(phase, std::memory_order_relaxed);
}

bool start_gfx_profiler(const std::string& path, const ThreadLauncher& launch) {
    Profiler& p = profiler();
    if (p.running.load()) return true;   // one sampler per process: the slot is shared
    // The handler has to be in place before the first signal, because the default action of a
    // real-time signal ends the process.
    install_stack_sample_handler();
    p.path = path;
    p.stopRequested.store(false);
    p.on.store(true);
    // Set before the launch, since the sampler clears it when it ends; setting it afterwards could
    // overwrite that.
    p.running.store(true);
    try {
        if (launch) launch(sampler_thread);
        else std::thread(sampler_thread).detach();
    } catch (const std::system_error&) {
        p.on.store(false);
        p.running.store(false);
        std::fprintf(stderr, "PERF cannot start profiler\n");
        return false;
    }
    return true;
}

void write_gfx_profile() {
    Profiler& p = profiler();
    // The flag is cleared before the counts are read. A sample that lands in between sets it again
    // and costs at most one extra write, where the opposite order could lose it.
    if (!p.on.load() || !p.changed.exchange(false)) return;
    std::lock_guard lock(p.profileMutex);
    std::FILE* file = std::fopen(p.path.c_str(), "w");
    if (!file) return;
    std::fputs("count,phase,bucket,stack\n", file);
    for (const auto& [key, count] : p.counts) std::fprintf(file, "%u,%s\n", count, key.c_str());
    std::fclose(file);
}

void stop_gfx_profiler() {
    Profiler& p = profiler();
    p.stopRequested.store(true);
    while (p.running.load()) std::this_thread::sleep_for(kSamplePeriod);
    p.on.store(false);
    // With the id back at 0, the next run can record a different Gfx thread.
    p.gfxThread.store(0);
    p.phase.store(kGfxPhaseNone);
    std::lock_guard lock(p.profileMutex);
    p.counts.clear();
    p.changed.store(false);
}
