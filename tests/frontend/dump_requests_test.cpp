/*
 * Checks how "time:path" dump options are parsed and when the resulting requests fire, using
 * clocks the tests set by hand. parse_dump_value turns the text into a DumpRequest with the help
 * of the fake services; ram_dump_tick and take_due_dl_dump then compare each request with its
 * clock and mark it done, so it fires once. The clock table is shared and keeps its values between
 * tests, so a test sets the entries it relies on before each step.
 */
#include "frontend/src/startup/dump_requests.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A stand-in for the scripted input's clocks: plain numbers in the option's unit, the
// game-mode form "mN#K+T" as unit 3; each clock reads from the table below.
double clocks[4] = {0, 0, 0, 0};

// Refuses only empty text. "m5#2+10" gives mode 5, occurrence 2, start 10 and unit 3; without "#"
// the occurrence is 1, without "+" the start is 0. A plain number keeps the caller's unit and gets
// mode -1.
bool fake_parse(const std::string& text, int unit, double& start, int& unit_out, int& mode, int& occurrence) {
    if (text.empty()) return false;
    occurrence = 1;
    if (text[0] != 'm') {
        start = std::atof(text.c_str());
        unit_out = unit;
        mode = -1;
        return true;
    }
    mode = std::atoi(text.c_str() + 1);
    const size_t hash = text.find('#');
    if (hash != std::string::npos) occurrence = std::atoi(text.c_str() + hash + 1);
    const size_t plus = text.find('+');
    start = plus == std::string::npos ? 0.0 : std::atof(text.c_str() + plus + 1);
    unit_out = 3;
    return true;
}

double fake_clock(int unit, int, int) { return clocks[unit]; }
// This value and the next are constants, so the expected log lines can spell out "poll=77 vi=301".
uint32_t fake_polls() { return 77; }
uint32_t fake_vis() { return 301; }

const ScriptedClockServices fake_services{fake_parse, fake_clock, fake_polls, fake_vis};

TEST(DumpValue, SplitsAtTheFirstColon) {
    struct Case {
        const char* value;
        bool ok;
        double time;
        int clock, mark, count;
        const char* path;
    } cases[] = {
        {"300:ram.bin", true, 300, 1, -1, 1, "ram.bin"},
        {"m5#2+10:c:\\x\\y.bin", true, 10, 3, 5, 2, "c:\\x\\y.bin"},
        {"0:/tmp/a:b", true, 0, 1, -1, 1, "/tmp/a:b"},
        {"120", false, 0, 0, 0, 0, ""},      // no path
        {"120:", false, 0, 0, 0, 0, ""},     // empty path
        {":x.bin", false, 0, 0, 0, 0, ""},   // empty time
    };
    for (const Case& c : cases) {
        DumpRequest request;
        EXPECT_EQ(parse_dump_value(c.value, fake_services, request), c.ok) << c.value;
        // A refused value promises nothing about the request's fields, so they are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(request.time, c.time) << c.value;
        EXPECT_EQ(request.clock, c.clock) << c.value;
        EXPECT_EQ(request.mark_index, c.mark) << c.value;
        EXPECT_EQ(request.mark_count, c.count) << c.value;
        EXPECT_EQ(request.path, c.path) << c.value;
        EXPECT_FALSE(request.done);
    }
}

TEST(DumpValue, WithoutTheScriptedInputEveryValueIsRefused) {
    DumpRequest request;
    // Default services hold no parser, so the value must be refused without calling one.
    EXPECT_FALSE(parse_dump_value("300:ram.bin", ScriptedClockServices{}, request));
}

TEST(RamDump, DueRequestsWriteEightMebibytesOnce) {
    TempFolder folder;
    // The memory is 4096 bytes larger than a dump, so writing all of it would fail the size check.
    std::vector<uint8_t> rdram(ram_dump_size + 4096);
    // The product repeats every 256 bytes; adding i >> 16 makes each 64 KiB block differ, so a
    // misplaced block shows.
    for (size_t i = 0; i < rdram.size(); ++i) rdram[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
    std::vector<DumpRequest> requests;
    for (const char* value : {"300:a.bin", "m3+5:b.bin", "200:c.bin", "400:d.bin"}) {
        DumpRequest r;
        ASSERT_TRUE(parse_dump_value(value, fake_services, r));
        r.path = (folder / r.path).string();
        requests.push_back(r);
    }
    // Plain times read clock 1 and mode times clock 3. At 299 only the request for 200 is due, and
    // 4 is still short of 5.
    clocks[1] = 299;
    clocks[3] = 4;
    ram_dump_tick(requests, rdram.data(), fake_services);
    EXPECT_TRUE(std::filesystem::exists(folder / "c.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.bin"));
    EXPECT_FALSE(std::filesystem::exists(folder / "b.bin"));

    // Reaching the time exactly is enough: 300 and 5 are both due now.
    clocks[1] = 300;
    clocks[3] = 5;
    testing::internal::CaptureStderr();
    ram_dump_tick(requests, rdram.data(), fake_services);
    const std::string log = testing::internal::GetCapturedStderr();
    // Both due on this pass, in command-line order; the earlier one does not fire again.
    EXPECT_EQ(log, "RAMDUMP poll=77 vi=301 " + requests[0].path + "\nRAMDUMP poll=77 vi=301 " + requests[1].path + "\n");
    const std::string a = read_file(folder / "a.bin");
    ASSERT_EQ(a.size(), ram_dump_size);
    EXPECT_EQ(std::memcmp(a.data(), rdram.data(), ram_dump_size), 0);
    EXPECT_FALSE(requests[3].done);
}

TEST(RamDump, UnwritablePathIsOnlyLogged) {
    std::vector<uint8_t> rdram(ram_dump_size);
    std::vector<DumpRequest> requests(1);
    requests[0].time = 0;
    requests[0].path = "/nonexistent-folder/x.bin";
    clocks[1] = 1;
    testing::internal::CaptureStderr();
    ram_dump_tick(requests, rdram.data(), fake_services);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RAMDUMP poll=77 vi=301 /nonexistent-folder/x.bin\n");
    // A failed write also counts as done, so it is not tried again on every tick.
    EXPECT_TRUE(requests[0].done);
}

TEST(DisplayListDump, OneRequestPerDisplayList) {
    std::vector<DumpRequest> requests(3);
    requests[0] = {120, 1, -1, 1, "first", false};
    requests[1] = {120, 1, -1, 1, "second", false};
    requests[2] = {500, 1, -1, 1, "later", false};
    clocks[1] = 100;
    // An empty string means that no request is due.
    EXPECT_EQ(take_due_dl_dump(requests, fake_services), "");
    clocks[1] = 120;
    EXPECT_EQ(take_due_dl_dump(requests, fake_services), "first");
    // Both were due at 120, but one call hands out one path, in list order.
    EXPECT_EQ(take_due_dl_dump(requests, fake_services), "second");
    EXPECT_EQ(take_due_dl_dump(requests, fake_services), "");
}

} // namespace
