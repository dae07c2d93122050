// The Gfx sampling profiler: renderer threads found by name and sampled into their own
// code, the Gfx Thread's phases and their time buckets, when the file is written, and a
// sampler thread that cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "integration/src/diagnostics/gfx_profiler.h"
#include "integration/src/diagnostics/perf_trace.h"

namespace fs = std::filesystem;

std::atomic<bool> keep_spinning{true};
std::atomic<uint64_t> spin_sink{0};

// What the "RO64 Present" stand-in does all the time; exported, so that dladdr names it.
// Blocking calls in between have to survive the sampling signal.
__attribute__((noinline)) void present_stand_in_spin() {
    while (keep_spinning.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 1000; i++) spin_sink.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

namespace {

struct Row {
    unsigned count = 0;
    int phase = 0;
    int bucket = 0;
    std::vector<std::string> frames;
};

std::vector<Row> read_profile(const fs::path& file, std::string& header) {
    std::ifstream in(file);
    std::vector<Row> rows;
    std::getline(in, header);
    for (std::string line; std::getline(in, line);) {
        Row row;
        size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
        row.count = static_cast<unsigned>(std::stoul(line.substr(0, a)));
        row.phase = std::stoi(line.substr(a + 1, b - a - 1));
        row.bucket = std::stoi(line.substr(b + 1, c - b - 1));
        for (size_t start = c + 1; start <= line.size();) {
            const size_t end = std::min(line.find(';', start), line.size());
            row.frames.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

// The function that a "module+0xOFFSET" frame of this test program falls in.
void* function_of_frame(const std::string& frame) {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&present_stand_in_spin), &self);
    const std::string module = fs::path(self.dli_fname).filename().string();
    if (frame.rfind(module + "+0x", 0) != 0) return nullptr;
    const uintptr_t offset = std::stoull(frame.substr(module.size() + 3), nullptr, 16);
    Dl_info info{};
    if (dladdr(reinterpret_cast<char*>(self.dli_fbase) + offset, &info) == 0) return nullptr;
    return info.dli_saddr;
}

class GfxProfiler : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("gfx_profiler_" + std::to_string(getpid()));
        fs::create_directories(folder_);
        file_ = folder_ / "g.csv";
        keep_spinning = true;
    }
    void TearDown() override {
        stop_gfx_profiler();
        keep_spinning = false;
        for (std::thread& t : threads_) t.join();
        fs::remove_all(folder_);
    }
    // Writes the profile until `wanted` finds its row, for at most 30 seconds.
    template <typename Wanted> bool wait_for_row(Wanted wanted, const std::function<void()>& between = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (between) between();
            write_gfx_profile();
            std::string header;
            for (const Row& row : read_profile(file_, header)) {
                if (wanted(row)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    fs::path folder_, file_;
    std::vector<std::thread> threads_;
};

TEST_F(GfxProfiler, FindsARendererThreadThatStartsLaterAndSamplesItsCode) {
    ASSERT_TRUE(start_gfx_profiler(file_));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the first search finds nothing
    threads_.emplace_back([] {
        pthread_setname_np(pthread_self(), "RO64 Present");
        present_stand_in_spin();
    });
    EXPECT_TRUE(wait_for_row([](const Row& row) {
        if (row.phase != kGfxPhasePresent || row.bucket != 0) return false;
        for (const std::string& frame : row.frames) {
            if (function_of_frame(frame) == reinterpret_cast<void*>(&present_stand_in_spin)) return true;
        }
        return false;
    })) << "no sample inside the spinning function";

    std::string header;
    read_profile(file_, header);
    EXPECT_EQ(header, "count,phase,bucket,stack");
    EXPECT_GT(spin_sink.load(), 0u);
}

TEST_F(GfxProfiler, CountsTheGfxThreadByPhaseAndTimeInPhase) {
    ASSERT_TRUE(start_gfx_profiler(file_));
    // Five milliseconds in display-list processing at a time: after four the samples go
    // to bucket 1.
    const auto five_ms_in_phase = [] {
        perf_set_phase(kGfxPhaseDisplayLists);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (std::chrono::steady_clock::now() < end) spin_sink.fetch_add(1, std::memory_order_relaxed);
        perf_set_phase(kGfxPhaseNone);
    };
    EXPECT_TRUE(wait_for_row([](const Row& r) { return r.phase == kGfxPhaseDisplayLists && r.bucket == 1; },
                             five_ms_in_phase));
    EXPECT_TRUE(wait_for_row([](const Row& r) { return r.phase == kGfxPhaseDisplayLists && r.bucket == 0; },
                             five_ms_in_phase));
    std::string header;
    for (const Row& row : read_profile(file_, header)) {
        EXPECT_EQ(row.phase, kGfxPhaseDisplayLists);
        // A spin preempted near its end can stay in its phase past 8 ms: bucket 2.
        EXPECT_LE(row.bucket, 2);
        EXPECT_LE(row.frames.size(), 48u);
    }
}

TEST_F(GfxProfiler, WritesTheFileOnlyWhenSamplesChanged) {
    ASSERT_TRUE(start_gfx_profiler(file_));
    write_gfx_profile();
    EXPECT_FALSE(fs::exists(file_)) << "nothing sampled yet";

    perf_set_phase(kGfxPhaseScreenUpdate);
    const bool sampled = wait_for_row([](const Row& r) { return r.phase == kGfxPhaseScreenUpdate; });
    perf_set_phase(kGfxPhaseNone);
    ASSERT_TRUE(sampled);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // a sample taken while leaving the phase
    write_gfx_profile();

    fs::remove(file_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_gfx_profile();   // no phase, no renderer threads: no new samples
    EXPECT_FALSE(fs::exists(file_));

    // perf_flush writes the profile even without the event trace.
    perf_set_phase(kGfxPhaseScreenUpdate);
    EXPECT_TRUE(wait_for_row([](const Row&) { return true; }, [] { perf_flush(); }));
    perf_set_phase(kGfxPhaseNone);
}

TEST_F(GfxProfiler, SaysSoAndStaysOffWhenItsThreadCannotStart) {
    testing::internal::CaptureStderr();
    const bool started = start_gfx_profiler(file_, [](std::function<void()>) {
        throw std::system_error(EAGAIN, std::generic_category(), "thread");
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PERF cannot start profiler\n");
    EXPECT_FALSE(started);
    perf_set_phase(kGfxPhaseDisplayLists);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    perf_set_phase(kGfxPhaseNone);
    write_gfx_profile();
    EXPECT_FALSE(fs::exists(file_));
}

} // namespace
