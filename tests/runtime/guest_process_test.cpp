// Guest processes on fibers: transfers between processes, re-enter, kill, collection of
// stale processes, the exception route, the self-checks and the fatal checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "guestos/src/threads.h"
#include "runtime/src/guest_process.h"
#include "tests/runtime/guest_process_test_support.h"
#include "tests/support/death_text.h"

namespace {

// Test entry points share one function table section with the fixture's, so these addresses must
// not collide with its function addresses. The table stores each one as an offset from 0x80000000,
// so this one becomes 0x4000.
constexpr std::uint32_t guarded_park_address = 0x80004000u;
constexpr std::uint32_t check_entry_address = 0x80004100u;
constexpr std::uint32_t throwing_entry_address = 0x80004200u;

// Host frames of a process unwind when it is killed: this probe counts them.
int g_unwound = 0;
// -1 means check_entry has not run; 0 would mean it ran before any probe had unwound.
int g_unwound_seen_by_next = -1;

struct UnwindProbe {
    ~UnwindProbe() { ++g_unwound; }
};

// The probe lives in a host frame beneath fx_park_process, so it stays alive as long as the
// process is parked. Its destructor runs when that frame unwinds, which lets a test tell a killed
// process from a suspended one.
void guarded_park(std::uint8_t* rdram, recomp_context* ctx) {
    UnwindProbe probe;
    fx_park_process(rdram, ctx);
}

// Process entry: notes how many killed processes have unwound so far, then hands back
// to the root with 9.
void check_entry(std::uint8_t* rdram, recomp_context* ctx) {
    // Read before the restore, because control leaves this process there.
    g_unwound_seen_by_next = g_unwound;
    // The address is widened through signed types so that the register holds it sign-extended, as
    // a 32-bit value in a 64-bit MIPS register: 0x80010100 becomes 0xFFFFFFFF80010100.
    ctx->r4 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(FX_ROOT_BUF)));
    ctx->r5 = 9;
    main_context_restore(rdram, ctx);
    // Guest code checks this after a transfer call. While the process unwinds, each frame has to
    // return at once instead of running on.
    if (kestrune_unwinding()) {
        return;
    }
}

// Has the signature fx_call_host expects, so the exception starts in C++ and must pass through a C
// frame on its way out.
void throw_thread_end(void*) {
    throw guestos::thread_terminated();
}

// Process entry: ends its guest thread from inside a host call below a C frame.
void throwing_entry(std::uint8_t*, recomp_context*) {
    fx_call_host(&throw_thread_end, nullptr);
}

// Processes are entered by guest address, so a host function can serve as an entry only if it is
// in the table given to GuestMachine.
std::vector<ExtraGuestFunction> test_functions() {
    return {{guarded_park_address, &guarded_park},
            {check_entry_address, &check_entry},
            {throwing_entry_address, &throwing_entry}};
}

struct ProcessTest : ::testing::Test {
    void SetUp() override {
        // The variable belongs to the whole test program. Clearing it here keeps a value from the
        // caller's shell from switching on the extra checks and their output.
        unsetenv("KESTRUNE_PROCESS_RUN");
        g_unwound = 0;
        g_unwound_seen_by_next = -1;
    }
    void TearDown() override { unsetenv("KESTRUNE_PROCESS_RUN"); }
};

// Counts substring matches, not whole lines. Passing just a newline therefore gives the total
// number of lines in the text.
int count_lines(const std::string& text, const std::string& line) {
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(ProcessTest, ThreeProcessesTakeTurnsForAHundredRounds) {
    GuestMachine m(test_functions());
    m.word(FX_ARG_COUNT) = 3;
    m.word(FX_ARG_ROUNDS) = 100;
    on_guest_thread([&] { m.call(&fx_ring_scheduler); });
    EXPECT_EQ(m.word(FX_FAILED), 0u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.word(FX_COUNTER(i)), 100u) << i;
        // For process 1 the expected word is 0x00020064: the index plus one in the upper half and
        // 100 in the lower half.
        EXPECT_EQ(m.word(FX_RESULT(i)), ((i + 1) << 16) | 100u) << i;
        // Each process's frame on its guest stack is intact.
        EXPECT_EQ(m.word(FX_TOP(i) - FX_PROCESS_FRAME), 0xC0DE0000u | i);
        // Process 0 has its top at 0x80201000 and its frame at 0x80200FE0. The second word of the
        // frame must agree with the counter checked above.
        EXPECT_EQ(m.word(FX_TOP(i) - FX_PROCESS_FRAME + 4), 100u);
    }
    // The root's callee-saved registers came back from its save after every round.
    EXPECT_EQ(static_cast<std::uint32_t>(m.ctx.r29), FX_ROOT_SP);
    // This is the value the GuestMachine constructor put in r28.
    EXPECT_EQ(static_cast<std::uint32_t>(m.ctx.r28), 0x80090000u);
    // The scheduler has returned, but its processes are still suspended and count as live.
    EXPECT_EQ(runtime::live_process_count(), 3u);
    EXPECT_GE(runtime::peak_process_count(), 3u);
}

TEST_F(ProcessTest, SelfChecksPassOnEveryResumeAndEverySuspendedStack) {
    setenv("KESTRUNE_PROCESS_RUN", "1", 1);
    GuestMachine m(test_functions());
    m.word(FX_ARG_COUNT) = 3;
    m.word(FX_ARG_ROUNDS) = 100;
    testing::internal::CaptureStdout();
    on_guest_thread([&] { m.call(&fx_ring_scheduler); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.word(FX_FAILED), 0u);
    // The root is resumed after each of its 303 hand-overs, each process 100 times.
    EXPECT_EQ(count_lines(out, "PROCESS REGISTERS PASS pc=80001020 words=12\n"), 303);
    // Three processes times 100 rounds. The first entry of a process is not a resume and prints no
    // such line.
    EXPECT_EQ(count_lines(out, "PROCESS REGISTERS PASS pc=80002020 words=12\n"), 300);
    for (std::uint32_t i = 0; i < 3; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "PROCESS STACK PASS sp=%08X top=%08X bytes=32\n",
                      FX_TOP(i) - FX_PROCESS_FRAME, FX_TOP(i));
        EXPECT_EQ(count_lines(out, line), 100) << line;
    }
    // 303 root resumes, 300 process resumes and 3 times 100 stack checks make 903, so no other
    // line was printed.
    EXPECT_EQ(count_lines(out, "\n"), 903);
}

TEST_F(ProcessTest, RestoreValueReachesTheSaveCallAndZeroBecomesOne) {
    GuestMachine m(test_functions());
    on_guest_thread([&] {
        EXPECT_EQ(m.enter(FX_TOP(0), FX_PARK_PROCESS, 0), 1u);  // parked with value 0
        EXPECT_EQ(m.restore(FX_PROC_BUF(0), 0), 5u);
        EXPECT_EQ(m.word(FX_RESULT1), 1u);
        // A value with the top bit set must arrive unchanged, although registers hold 32-bit
        // values sign-extended.
        EXPECT_EQ(m.restore(FX_PROC_BUF(0), 0x8000FFFFu), 5u);
        EXPECT_EQ(m.word(FX_RESULT1), 0x8000FFFFu);
        EXPECT_EQ(m.word(FX_PARK_RESUMES), 2u);
    });
    EXPECT_EQ(m.word(FX_FAILED), 0u);
}

TEST_F(ProcessTest, AProcessHandsOverToAnotherProcessDirectly) {
    setenv("KESTRUNE_PROCESS_RUN", "1", 1);
    GuestMachine m(test_functions());
    testing::internal::CaptureStdout();
    on_guest_thread([&] {
        // Process 0 has to be parked first: the relay with argument 1 restores the save in
        // FX_PROC_BUF(0).
        EXPECT_EQ(m.enter(FX_TOP(0), FX_PARK_PROCESS, 0), 1u);
        // Process 1 resumes process 0, which hands back to the root.
        EXPECT_EQ(m.enter(FX_TOP(1), FX_RELAY_PROCESS, 1), 5u);
        EXPECT_EQ(m.word(FX_RESULT1), 0x77u);
        // The relay process adds 0x90 to the value it is resumed with, so 3 comes back as 0x93.
        EXPECT_EQ(m.restore(FX_PROC_BUF(1), 3), 0x93u);
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.word(FX_FAILED), 0u);
    // Each process is resumed once, process 0 by the relay and process 1 by the root, so each
    // stack is checked once.
    EXPECT_EQ(count_lines(out, "PROCESS STACK PASS sp=80200FE0 top=80201000 bytes=32\n"), 1);
    EXPECT_EQ(count_lines(out, "PROCESS STACK PASS sp=80201FE0 top=80202000 bytes=32\n"), 1);
    EXPECT_EQ(count_lines(out, "PROCESS REGISTERS PASS pc=80002120 words=12\n"), 1);
    EXPECT_EQ(count_lines(out, "PROCESS REGISTERS PASS pc=80002620 words=12\n"), 1);
}

TEST_F(ProcessTest, EnteringTheRunningTopRestartsItWithTheNewEntry) {
    GuestMachine m(test_functions());
    on_guest_thread([&] {
        EXPECT_EQ(m.enter(FX_TOP(0), FX_REENTER_PROCESS, 41), 7u);
        // Restarting on the same top replaces the running process and does not add a second one.
        EXPECT_EQ(runtime::live_process_count(), 1u);
    });
    EXPECT_EQ(m.word(FX_MARK1), 41u);
    EXPECT_EQ(m.word(FX_MARK2), 42u);
    // The second entry starts at the very top of the stack, not below the frame of the first.
    EXPECT_EQ(m.word(FX_MARK_SP), FX_TOP(0));
    EXPECT_EQ(m.word(FX_MARK_AFTER), 0u);  // the first entry's frames unwound, did not go on
    EXPECT_EQ(m.word(FX_FAILED), 0u);
}

TEST_F(ProcessTest, EnteringASuspendedTopKillsItsProcessFirst) {
    GuestMachine m(test_functions());
    on_guest_thread([&] {
        EXPECT_EQ(m.enter(FX_TOP(0), guarded_park_address, 0), 1u);
        // Parking keeps the host frames of the process, so the probe must not have fired yet.
        EXPECT_EQ(g_unwound, 0);
        EXPECT_EQ(m.enter(FX_TOP(0), check_entry_address, 0), 9u);
        EXPECT_EQ(g_unwound_seen_by_next, 1);  // the victim unwound before the new one ran
        EXPECT_EQ(runtime::live_process_count(), 1u);
    });
    EXPECT_EQ(m.word(FX_FAILED), 0u);
}

TEST_F(ProcessTest, ProcessesWhoseSavesWentStaleAreCollected) {
    GuestMachine m(test_functions());
    on_guest_thread([&] {
        EXPECT_EQ(m.enter(FX_TOP(0), guarded_park_address, 0), 1u);
        EXPECT_EQ(m.enter(FX_TOP(1), FX_PARK_PROCESS, 1), 1u);
        EXPECT_EQ(runtime::live_process_count(), 2u);
        // Flipping one bit changes the word whatever it held, so the buffer no longer matches the
        // recorded save and nothing can resume process 0.
        m.word(FX_PROC_BUF(0) + 12) ^= 1u;  // process 0's only save is overwritten
        // Entering another process triggers the collection. The live count goes from 2 to 1 and
        // back to 2 with the new process.
        EXPECT_EQ(m.enter(FX_TOP(2), FX_PARK_PROCESS, 2), 1u);
        EXPECT_EQ(g_unwound, 1);
        EXPECT_EQ(runtime::live_process_count(), 2u);
        // The others stay resumable.
        EXPECT_EQ(m.restore(FX_PROC_BUF(1), 4), 5u);
        EXPECT_EQ(m.restore(FX_PROC_BUF(2), 4), 5u);
    });
    EXPECT_EQ(m.word(FX_FAILED), 0u);
}

TEST_F(ProcessTest, ResumingAnOuterFrameUnwindsAndForgetsTheInnerOnes) {
    GuestMachine m;
    on_guest_thread([&] {
        EXPECT_EQ(m.enter(FX_TOP(0), FX_NESTING_PROCESS, 0), 6u);  // from the inner save
        // The inner frame is still live: its save resumes it.
        EXPECT_EQ(m.restore(FX_INNER_BUF, 3), 6u);
        EXPECT_EQ(m.word(FX_RESULT1), 0u);  // resumed at its save, handed back again
        // 8 comes from the outer save and 6 from the inner one, so the value shows which frame was
        // resumed.
        EXPECT_EQ(m.restore(FX_OUTER_BUF, 2), 8u);
    });
    EXPECT_EQ(m.word(FX_FAILED), 0u);
}

TEST_F(ProcessTest, ExceptionInsideAProcessLeavesThroughTheRoot) {
    GuestMachine m(test_functions());
    on_guest_thread([&] {
        // A parked bystander, used below to show that the exception ends only the process that
        // threw it.
        EXPECT_EQ(m.enter(FX_TOP(0), FX_PARK_PROCESS, 0), 1u);
        // Thrown on the process's fiber; it comes out of the root's enter call, across
        // the recompiled root frame.
        fx_c_frames_unwound = 0;
        EXPECT_THROW(m.enter(FX_TOP(1), throwing_entry_address, 0), guestos::thread_terminated);
        EXPECT_EQ(fx_c_frames_unwound, 1);
        // If the flag stayed set, guest code would return early after its next transfer call.
        EXPECT_FALSE(kestrune_unwinding());
        EXPECT_EQ(runtime::live_process_count(), 1u);
        // The thread's processes go on working.
        EXPECT_EQ(m.restore(FX_PROC_BUF(0), 2), 5u);
        // The top of the process that threw can be entered again.
        EXPECT_EQ(m.enter(FX_TOP(1), FX_PARK_PROCESS, 1), 1u);
    });
    EXPECT_EQ(m.word(FX_FAILED), 0u);
}

// Uses no process or guest memory, so a failure here points to how the C fixture is compiled and
// not to the process code.
TEST(GeneratedCode, ExceptionsCrossCFramesCompiledWithTheKitFlags) {
    fx_c_frames_unwound = 0;
    EXPECT_THROW(fx_call_host(&throw_thread_end, nullptr), guestos::thread_terminated);
    EXPECT_EQ(fx_c_frames_unwound, 1);  // the C frame took part in the unwinding
}

// Fatal checks: each scenario ends the process with one exact line. (Only the last
// line is matched: a sanitizer build may note its support of context switching first.)
struct FatalCase {
    const char* name;
    bool checks;  // KESTRUNE_PROCESS_RUN set
    void (*scenario)(GuestMachine&);
    // Holds the text after the common "FAIL: process context: " prefix, which the test adds.
    const char* last_line;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const FatalCase& fatal, std::ostream* out) {
    *out << fatal.name;
}

// Each line ends in an eight-digit guest address that depends on the failure, such as the entry
// that returned or the save buffer that was refused. Changing a fixture address means changing
// these texts too.
const FatalCase fatal_cases[] = {
    {"BodyReturns", false,
     [](GuestMachine& m) { m.enter(FX_TOP(0), FX_RETURNING_ENTRY, 0); },
     "process body returned without a context transfer 80003000"},
    {"UnrecordedRestore", false, [](GuestMachine& m) { m.restore(FX_UNUSED_BUF, 1); },
     "restore of unrecorded or expired context 80030000"},
    {"OverwrittenSave", false,
     [](GuestMachine& m) {
         m.enter(FX_TOP(0), FX_PARK_PROCESS, 0);
         // The flipped bit makes the save stale, so it is refused just like a buffer that was
         // never written.
         m.word(FX_PROC_BUF(0) + 8) ^= 4u;
         m.restore(FX_PROC_BUF(0), 1);
     },
     "restore of unrecorded or expired context 80020000"},
    {"SaveOfAnUnwoundFrame", false,
     [](GuestMachine& m) {
         m.enter(FX_TOP(0), FX_NESTING_PROCESS, 0);
         m.restore(FX_OUTER_BUF, 2);  // unwinds the inner frame of the process
         m.restore(FX_INNER_BUF, 1);
     },
     "restore of unrecorded or expired context 80011040"},
    {"SaveReturnsNonZero", false,
     [](GuestMachine& m) { m.call(&fx_save_with_nonzero_result); },
     "save must return 0 on the direct path 80001520"},
    {"SaveLinkWordWrong", false, [](GuestMachine& m) { m.call(&fx_save_with_wrong_link); },
     "save ra word is not the materialized link 80010100"},
    {"GoesOnAfterRestore", false, [](GuestMachine& m) { m.call(&fx_restore_twice); },
     "nested transfer 80010100"},
    {"ResumeWithoutLabel", false, [](GuestMachine& m) { m.call(&fx_claim_without_label); },
     "claimed resume pc has no label in this function 00000000"},
    {"SavedRaChanged", false,
     [](GuestMachine& m) {
         // Word 0 of the save is the return address. It is compared even without the extra checks,
         // whereas the change to word 3 in the next case is reported with them switched on.
         m.word(FX_ARG_VALUE) = 0;
         m.call(&fx_restore_own_with_changed_word);
     },
     "saved ra does not match recorded resume site 80010100"},
    {"SavedRegisterChanged", true,
     [](GuestMachine& m) {
         m.word(FX_ARG_VALUE) = 3;
         m.call(&fx_restore_own_with_changed_word);
     },
     "resume register differs from original save 80001420"},
    {"SuspendedStackChanged", true,
     [](GuestMachine& m) {
         m.enter(FX_TOP(0), FX_PARK_PROCESS, 0);
         // Changes the lowest word of the parked process's frame, at 0x80201000 - 32 = 0x80200FE0,
         // while the process is suspended. The mismatch is reported at the resume.
         m.word(FX_TOP(0) - FX_PROCESS_FRAME) ^= 1u;
         m.restore(FX_PROC_BUF(0), 1);
     },
     "suspended guest stack changed 80200FE0"},
    {"StackAboveGuestStackArea", true,
     [](GuestMachine& m) { m.enter(0x80900000u, FX_PARK_PROCESS, 0); },
     "guest stack bounds 808FFFE0"},
    {"SecondRegisterRecord", false,
     [](GuestMachine& m) {
         // The first enter ties this host thread to the machine's own register record, so the
         // second record below is refused.
         m.enter(FX_TOP(0), FX_PARK_PROCESS, 0);
         recomp_context other{};
         main_stack_enter(m.rdram(), &other);
     },
     "one recomp_context per OS thread (A1) 00000000"},
};

struct ProcessFatalTest : ::testing::TestWithParam<FatalCase> {};

TEST_P(ProcessFatalTest, EndsWithItsLine) {
    // The scenarios start threads, so the child runs the test program afresh instead of continuing
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FatalCase& fatal = GetParam();
    const std::string expected =
        "(^|\n)FAIL: process context: " + test_support::literal(fatal.last_line) + "\n$";
    // The block runs in the child process, so the variable it sets does not reach later tests.
    EXPECT_DEATH(
        {
            if (fatal.checks) {
                setenv("KESTRUNE_PROCESS_RUN", "1", 1);
            }
            GuestMachine m(test_functions());
            on_guest_thread([&] { fatal.scenario(m); });
        },
        expected);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Checks, ProcessFatalTest, ::testing::ValuesIn(fatal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessLimitDeathTest, TheProcessAfterTheLimitIsFatalAfterADump) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The limit is 512 processes and 513 are requested. The dump must list all 512, one fixed line
    // for the first and 511 matched by pattern. The final line names the refused top: 0x80200000 +
    // 0x1000 * 513 = 0x80401000.
    EXPECT_DEATH(
        {
            GuestMachine m(test_functions());
            m.word(FX_ARG_COUNT) = 513;
            on_guest_thread([&] { m.call(&fx_limit_scheduler); });
        },
        "(^|\n)  process top=80201000 entry=80002100 a0=00000000 state=2 saves: 80020000->80002120\n"
        "(  process top=[0-9A-F]{8} entry=80002100 a0=[0-9A-F]{8} state=2 saves: "
        "[0-9A-F]{8}->80002120\n){511}"
        "FAIL: process context: host process limit 80401000\n$");
}

// The other side of the limit: exactly 512 suspended processes are accepted and all stay live
// after the scheduler returns.
TEST(ProcessLimit, FiveHundredTwelveProcessesLive) {
    GuestMachine m(test_functions());
    m.word(FX_ARG_COUNT) = 512;
    on_guest_thread([&] { m.call(&fx_limit_scheduler); });
    EXPECT_EQ(runtime::live_process_count(), 512u);
    EXPECT_EQ(runtime::peak_process_count(), 512u);
    EXPECT_EQ(m.word(FX_FAILED), 0u);
}

} // namespace
