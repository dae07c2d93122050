// The runtime's threads live, with the synthetic game module and a fake renderer: the
// order of the SP, DP, VI and timer messages the game receives, what reaches the
// renderer and the RSP callback, and what a renderer that cannot be set up stops.
// Timings are checked as lower bounds, and the VI rate over a window with wide bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "guestos/src/callbacks.h"
#include "guestos/src/process_flags.h"
#include "runtime/src/runtime_start.h"
#include "tests/support/fake_callbacks.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/synthetic_game/synthetic_game.h"

namespace {

using namespace synthetic_game;
using test_support::callback_log;
using Trace = std::vector<std::string>;

bool wait_until(const std::function<bool()>& condition, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

size_t count_of(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
}

bool has_thread(const std::string& name) {
    const auto names = test_support::process_thread_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// What the renderer's send_dl was handed.
struct SeenTask {
    std::atomic<const void*> pointer{nullptr};
    uint32_t words[16] = {};
};
SeenTask& seen_task() {
    static auto* seen = new SeenTask();
    return *seen;
}

class CopyCheckingRenderer : public test_support::FakeRendererContext {
public:
    using FakeRendererContext::FakeRendererContext;
    void send_dl(const guestos::renderer::TaskRecordCopy* task) override {
        std::memcpy(seen_task().words, task->words, sizeof(seen_task().words));
        seen_task().pointer.store(task);
        FakeRendererContext::send_dl(task);
    }
};

// Whether the graphics task is still drawn, for a renderer that finishes it after send_dl.
std::atomic<bool> g_task_drawn{true};
std::atomic<int> g_finish_waits{0};

class SlowFinishRenderer : public CopyCheckingRenderer {
public:
    using CopyCheckingRenderer::CopyCheckingRenderer;
    bool finish_dl(bool wait) override {
        if (wait) {
            g_finish_waits++;
            while (!g_task_drawn.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return g_task_drawn.load();
    }
};

// Host threads of the process before init_runtime and when the audio frequency was set.
size_t g_threads_before_start = 0;
size_t g_threads_at_set_frequency = 0;

void register_callbacks() {
    guestos::RendererCallbacks renderer = test_support::fake_renderer_callbacks();
    renderer.create_render_context = [](std::unique_ptr<guestos::renderer::RendererContext>& out, uint8_t*,
                                        guestos::WindowHandle, bool) {
        out = std::make_unique<SlowFinishRenderer>(test_support::fake_renderer_setup());
    };
    guestos::AudioCallbacks audio = test_support::fake_audio_callbacks();
    audio.set_frequency = [](uint32_t hz) {
        g_threads_at_set_frequency = test_support::process_thread_names().size();
        callback_log().add("audio frequency " + std::to_string(hz));
    };
    guestos::EventsCallbacks events = test_support::fake_events_callbacks();
    events.vi_callback = nullptr; // keeps the log to the renderer's side
    guestos::set_callbacks(test_support::fake_rsp_callbacks(), renderer, audio, test_support::fake_input_callbacks(),
                           {}, events, test_support::fake_error_callbacks(), {});
}

// Guest memory that the runtime's detached threads keep using until the process ends:
// never released.
test_support::TestRdram* guest_memory_for_the_whole_process() { return new test_support::TestRdram(); }

// Guest memory and the game module for the whole process: the runtime's detached
// threads keep using them until the process ends, so they are never released.
test_support::ScenarioRunner& start_game_runtime() {
    register_callbacks();
    auto* runner = new test_support::ScenarioRunner(KESTRUNE_SYNTHETIC_GAME);
    EXPECT_TRUE(runner->loaded());
    g_threads_before_start = test_support::process_thread_names().size();
    runtime::init_runtime(runner->rdram().base(), guestos::WindowHandle{});
    return *runner;
}

TEST(RuntimeStart, StartsEveryThreadAndShowsDummyFramesUntilTheGameStarts) {
    start_game_runtime();
    for (const char* name : {"Gfx Thread", "SP Task Thread", "VI Thread", "Timer Thread"}) {
        // The threads name themselves once they run.
        EXPECT_TRUE(wait_until([name] { return has_thread(name); })) << name;
    }
    const auto events = callback_log().events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "renderer created");
    EXPECT_EQ(events[1], "gfx init");
    EXPECT_EQ(events[2], "rsp init");
    EXPECT_EQ(count_of(events, "audio frequency 48000"), 1u);
    // Audio comes after the Gfx, SP Task, VI and Timer threads, before the cleanup thread.
    EXPECT_EQ(g_threads_at_set_frequency, g_threads_before_start + 4);

    // Each retrace before the game starts: a dummy frame on alternating framebuffers,
    // then a screen update.
    ASSERT_TRUE(wait_until([] { return count_of(callback_log().events(), "renderer update_screen") >= 6; }));
    std::vector<std::string> frames;
    for (const auto& e : callback_log().events()) {
        if (e.rfind("renderer dummy", 0) == 0 || e == "renderer update_screen") {
            frames.push_back(e);
        }
    }
    const std::vector<std::string> expected = {"renderer dummy 80700000", "renderer update_screen",
                                               "renderer dummy 80725800", "renderer update_screen",
                                               "renderer dummy 80700000", "renderer update_screen"};
    ASSERT_GE(frames.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 6), expected);
}

TEST(RuntimeStart, UnsupportedGraphicsApiStopsTheGameWithTheStartupError) {
    test_support::fake_renderer_setup() = {guestos::renderer::RendererSetupResult::GraphicsApiNotSupported,
                                           guestos::renderer::GraphicsApi::Vulkan};
    register_callbacks();
    test_support::TestRdram* rdram = guest_memory_for_the_whole_process();
    testing::internal::CaptureStderr();
    std::string error;
    try {
        runtime::init_runtime(rdram->base(), guestos::WindowHandle{});
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    const std::string text = "An error has been encountered on startup: Vulkan is not supported on this platform. "
                             "Please select a different graphics API.";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), text + "\n");
    EXPECT_EQ(error, "Failed to initialize the renderer");
    // The Gfx Thread destroys the context after it reported, and ends.
    EXPECT_TRUE(wait_until([] { return !has_thread("Gfx Thread"); }));
    auto events = callback_log().events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"error " + text, "renderer created", "renderer destroyed"}));
    EXPECT_FALSE(has_thread("VI Thread"));
    EXPECT_FALSE(has_thread("Timer Thread"));
}

TEST(EventScenario, GraphicsTaskSpBeforeDpAndOtherTasksReachTheRspCallback) {
    test_support::ScenarioRunner& runner = start_game_runtime();
    runner.boot(kRspTaskEvents);
    ASSERT_TRUE(runner.wait_for_word(kDoneWord));
    EXPECT_EQ(runner.trace(), (Trace{"SP  ", "DP  ", "SP  "}));

    // send_dl was handed a copy of the record, not the record in guest memory.
    const auto* pointer = static_cast<const uint8_t*>(seen_task().pointer.load());
    const uint8_t* base = runner.rdram().base();
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(pointer < base || pointer >= base + (size_t{4} << 30));
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(seen_task().words[i], runner.rdram().read32(kGfxTaskRecord + 4 * i)) << i;
    }
    EXPECT_EQ(count_of(callback_log().events(), "renderer send_dl 80123450"), 1u);

    // The audio task went to the RSP callback as a pointer to its record in guest memory.
    char expected[32];
    std::snprintf(expected, sizeof(expected), "rsp run_task %08X",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base + (kAudioTaskRecord & 0x1FFFFFFFu))));
    EXPECT_EQ(count_of(callback_log().events(), expected), 1u);
}

TEST(EventScenario, DpWaitsUntilTheRendererHasDrawnTheTask) {
    g_task_drawn = false;
    test_support::ScenarioRunner& runner = start_game_runtime();
    runner.boot(kRspTaskEvents);
    ASSERT_TRUE(wait_until([] { return count_of(callback_log().events(), "renderer send_dl 80123450") == 1; }));
    // send_dl returned with the task still drawn: the game has its SP event and nothing more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(runner.trace(), (Trace{"SP  "}));
    g_task_drawn = true;
    ASSERT_TRUE(runner.wait_for_word(kDoneWord));
    EXPECT_EQ(runner.trace(), (Trace{"SP  ", "DP  ", "SP  "}));
    // The Gfx Thread never blocked on the drawing: it asked and went on.
    EXPECT_EQ(g_finish_waits.load(), 0);
}

TEST(EventScenario, RetraceCountOneGivesAboutSixtyViMessagesASecond) {
    guestos::game_started.store(1);
    test_support::ScenarioRunner& runner = start_game_runtime();
    runner.boot(kViMessages);
    auto vi_count = [&] {
        return __atomic_load_n(reinterpret_cast<uint32_t*>(runner.rdram().base() + (kViCountWord & 0x1FFFFFFFu)),
                               __ATOMIC_ACQUIRE);
    };
    ASSERT_TRUE(wait_until([&] { return vi_count() >= 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t c0 = vi_count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint32_t c1 = vi_count();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double per_second = (c1 - c0) / seconds;
    EXPECT_GE(per_second, 30.0) << c1 - c0 << " in " << seconds << " s";
    EXPECT_LE(c1 - c0, 60.0 * seconds + 3) << "the VI Thread never bursts";
    runner.set_word(kGoWord, 1);
    EXPECT_TRUE(runner.wait_for_word(kDoneWord));
}

TEST(EventScenario, TimersNeverFireBeforeTheirTimeLessOneMillisecond) {
    test_support::ScenarioRunner& runner = start_game_runtime();
    runner.boot(kTimerMessages);
    ASSERT_TRUE(runner.wait_for_word(kDoneWord));
    const Trace trace = runner.trace();
    ASSERT_EQ(trace.size(), 6u) << ::testing::PrintToString(trace);
    // The 20 ms timer set after a 400 ms one comes first, and not before 19 ms.
    EXPECT_EQ(trace[0], "TM20");
    EXPECT_GE(std::stoul(trace[1].substr(4)), 19u * kCountsPerMs) << trace[1];
    // Three firings of a 10 ms periodic timer take at least 27 ms.
    EXPECT_EQ((Trace{trace[2], trace[3], trace[4]}), (Trace{"PER ", "PER ", "PER "}));
    EXPECT_GE(std::stoul(trace[5].substr(4)), 27u * kCountsPerMs) << trace[5];
}

} // namespace
