// The performance event trace: its rows from many threads, and what happens without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/src/diagnostics/perf_trace.h"

namespace fs = std::filesystem;

namespace {

// The process id in the folder name keeps test processes running at the same time out of each
// other's files.
class PerfTrace : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("perf_trace_" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The trace is closed before its folder goes, also when an ASSERT ends the test early, so
        // no open trace carries over into the next test.
        perf_close();
        fs::remove_all(folder_);
    }
    std::vector<std::string> lines(const fs::path& file) {
        std::ifstream in(file);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
    fs::path folder_;
};

TEST_F(PerfTrace, RowsFromEightThreadsKeepEachThreadsOrder) {
    const fs::path file = folder_ / "p.csv";
    ASSERT_TRUE(perf_open(file));
    EXPECT_TRUE(perf_enabled());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t] {
            // The kind names the thread and a counts its events from 0 to 999; b is the largest
            // 64-bit value, so a column cut to fewer bits would show.
            for (uint64_t i = 0; i < 1000; i++) perf_event(static_cast<char>('a' + t), i, ~0ull);
        });
    }
    // Joining first means every event has been handed over before the flush and the read.
    for (std::thread& t : threads) t.join();
    perf_flush();

    const std::vector<std::string> rows = lines(file);
    // 8 threads times 1000 events, plus the header row.
    ASSERT_EQ(rows.size(), 8001u);
    EXPECT_EQ(rows[0], "kind,t_us,a,b");
    // Threads may interleave freely in the file, so order is checked only within a kind.
    std::map<char, std::pair<long long, uint64_t>> last;   // per thread: time and a
    for (size_t i = 1; i < rows.size(); i++) {
        std::istringstream row(rows[i]);
        char kind, comma;
        long long micros;
        uint64_t a, b;
        row >> kind >> comma >> micros >> comma >> a >> comma >> b;
        ASSERT_TRUE(row && kind >= 'a' && kind < 'a' + 8) << rows[i];
        EXPECT_EQ(b, ~0ull);
        EXPECT_GE(micros, 0);
        auto [it, first] = last.try_emplace(kind, micros, a);
        if (!first) {
            // Equal times pass, since two events can fall in the same microsecond; a must still
            // rise by exactly one, which catches lost, doubled or swapped rows.
            EXPECT_GE(micros, it->second.first) << rows[i];
            EXPECT_EQ(a, it->second.second + 1) << rows[i];
            it->second = {micros, a};
        }
    }
}

TEST_F(PerfTrace, OffWithoutAFileOrWhenTheFileCannotBeOpened) {
    perf_event('D', 1, 0);   // before any open: nothing, and no crash
    perf_flush();
    EXPECT_FALSE(perf_enabled());

    // The parent folder does not exist, so the open has to fail.
    const fs::path missing = folder_ / "no such folder" / "p.csv";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(perf_open(missing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PERF cannot open " + missing.string() + "\n");
    EXPECT_FALSE(perf_enabled());
    perf_event('D', 1, 0);
    EXPECT_FALSE(fs::exists(missing));
}

} // namespace
