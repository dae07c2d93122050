#include "runtime/src/pak_saver.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "guestos/src/thread_names.h"
#include "platform/signal_stack.h"

namespace runtime {

namespace {

constexpr int64_t kSavedLogInterval = 2'000'000'000;
constexpr auto kCrashWaitLimit = std::chrono::seconds(3);

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What waits to be written for one pak.
struct Slot {
    bool pending = false;
    bool move_aside_first = false;
    bool memory_only = false; // its file could not be moved aside: it is never overwritten
    std::filesystem::path path;
    PakImage image{};
};

// One image taken from a slot, written by whoever holds the writing lock.
struct Job {
    bool move_aside_first = false;
    std::filesystem::path path;
    PakImage image{};
};

struct Saver {
    std::mutex state; // the slots and the flags below
    std::condition_variable work;
    std::array<Slot, 4> slots;
    bool started = false;
    bool paused = false;

    // Held while files are written, by the saver thread or by a flush; so no two writers
    // ever share a temporary file, and an older image never lands after a newer one.
    std::mutex writing;
    Job job;                    // guarded by `writing`
    int64_t last_save_time = 0; // guarded by `writing`; shared by all paks, as one burst logs once
    int64_t (*clock)() = steady_now_ns;

    // Images queued and not yet through their write (taken or not); read without locks
    // by the crash flush.
    std::atomic<int> unfinished{0};
    std::atomic<pid_t> thread_id{0};
};

Saver* g_saver = nullptr;

// A child made by fork has no saver thread, and the parent's locks may be held in it by
// threads that are not there: it starts afresh, with a thread of its own at its first save.
void start_afresh_after_fork() { g_saver = new Saver(); }

// Lives for the whole process: the saver thread and the exit handlers use it until the end.
Saver& saver() {
    static const bool created = [] {
        g_saver = new Saver();
        pthread_atfork(nullptr, nullptr, start_afresh_after_fork);
        return true;
    }();
    (void)created;
    return *g_saver;
}

bool any_pending(const Saver& s) {
    for (const Slot& slot : s.slots) {
        if (slot.pending) {
            return true;
        }
    }
    return false;
}

// Takes the slot's image into the job; false when there is nothing to write.
bool take_job(Saver& s, int index) {
    std::lock_guard lock(s.state);
    Slot& slot = s.slots[static_cast<size_t>(index)];
    if (!slot.pending) {
        return false;
    }
    if (slot.memory_only) {
        slot.pending = false;
        s.unfinished.fetch_sub(1);
        return false;
    }
    s.job.move_aside_first = slot.move_aside_first;
    s.job.path = slot.path;
    s.job.image = slot.image;
    slot.pending = false;
    slot.move_aside_first = false;
    return true;
}

void log_saved(Saver& s, int index, const std::filesystem::path& path) {
    const int64_t now = s.clock();
    if (now - s.last_save_time > kSavedLogInterval) {
        std::fprintf(stderr, "PAK %d saved %s\n", index + 1, path.c_str());
    }
    s.last_save_time = now;
}

// The caller holds `writing`.
void write_pending(Saver& s) {
    for (int index = 0; index < static_cast<int>(s.slots.size()); ++index) {
        if (!take_job(s, index)) {
            continue;
        }
        Job& job = s.job;
        if (job.move_aside_first && !move_pak_file_aside(index + 1, job.path)) {
            std::lock_guard lock(s.state);
            s.slots[static_cast<size_t>(index)].memory_only = true;
        } else if (write_pak_file(index + 1, job.path, job.image)) {
            log_saved(s, index, job.path);
        }
        s.unfinished.fetch_sub(1);
    }
}

void saver_loop() {
    guestos::set_native_thread_name("Pak Saver");
    platform::prepare_signal_stack_for_this_thread();
    Saver& s = saver();
    s.thread_id.store(static_cast<pid_t>(syscall(SYS_gettid)));
    while (true) {
        {
            std::unique_lock lock(s.state);
            s.work.wait(lock, [&s] { return !s.paused && any_pending(s); });
        }
        std::lock_guard writing(s.writing);
        write_pending(s);
    }
}

// Called only once the saver exists.
bool on_saver_thread() { return g_saver->thread_id.load() == static_cast<pid_t>(syscall(SYS_gettid)); }

// The caller holds `state`.
void start_saver(Saver& s) {
    if (s.started) {
        return;
    }
    s.started = true;
    // Saves still waiting when the process ends normally are written on the way out.
    std::atexit(flush_pak_saves);
    std::at_quick_exit(flush_pak_saves);
    std::thread(saver_loop).detach();
}

} // namespace

void queue_pak_save(int index, const std::filesystem::path& path, const PakImage& image, bool move_aside_first) {
    Saver& s = saver();
    {
        std::lock_guard lock(s.state);
        start_saver(s);
        Slot& slot = s.slots[static_cast<size_t>(index)];
        if (slot.memory_only) {
            return;
        }
        if (!slot.pending) {
            s.unfinished.fetch_add(1);
        }
        slot.pending = true;
        slot.move_aside_first = slot.move_aside_first || move_aside_first;
        if (slot.path != path) {
            slot.path = path;
        }
        slot.image = image;
    }
    s.work.notify_one();
}

void flush_pak_saves() {
    Saver& s = saver();
    if (on_saver_thread()) {
        return; // the saver writes what is queued itself, and must not wait for itself
    }
    std::lock_guard writing(s.writing);
    write_pending(s);
}

void flush_pak_saves_after_crash() {
    // Only waits: the crashing thread may hold any lock, even the allocator's, so the
    // saver thread, which runs on, does the writing.
    const Saver* s = g_saver;
    if (s == nullptr || on_saver_thread()) {
        return; // nothing was ever saved, or the saver itself crashed
    }
    const auto deadline = std::chrono::steady_clock::now() + kCrashWaitLimit;
    while (s->unfinished.load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void set_pak_saver_paused(bool paused) {
    Saver& s = saver();
    {
        std::lock_guard lock(s.state);
        s.paused = paused;
    }
    s.work.notify_one();
}

void reset_pak_saver() {
    flush_pak_saves();
    Saver& s = saver();
    std::lock_guard writing(s.writing);
    std::lock_guard lock(s.state);
    for (Slot& slot : s.slots) {
        slot.memory_only = false;
    }
    s.last_save_time = 0;
}

void set_pak_save_clock(int64_t (*clock)()) {
    Saver& s = saver();
    std::lock_guard writing(s.writing);
    s.clock = clock != nullptr ? clock : steady_now_ns;
}

} // namespace runtime
