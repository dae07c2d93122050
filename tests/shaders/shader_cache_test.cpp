// The shader cache with a builder of the test's own: requests, the compile threads, holding them
// back, dropping work and failed builds.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ro64/shaders/shader_cache.h"

namespace RO64 {
namespace {

using namespace std::chrono_literals;

// Builds pipeline-less shaders, each only once the test opens the gate, and records what it built.
class FakeBuilder : public ShaderBuilder {
public:
    // Kept apart from the builder because the cache owns the builder: the fixture can still read
    // these fields after the cache is gone. One mutex guards them, and one condition variable
    // serves both compile threads waiting for the gate and tests waiting for progress, so every
    // wake-up has to be notify_all.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool gateOpen = true;
        int started = 0;
        std::vector<ShaderDescription> built;
        ShaderCacheSetup lastSetup;
        uint32_t failingFlags = 0xFFFFFFFF;  // descriptions with these flags throw; set before submitting
        std::function<void()> onBuild;       // runs on the compile thread; set before submitting

        void setGate(bool open) {
            std::lock_guard<std::mutex> lock(mutex);
            gateOpen = open;
            changed.notify_all();
        }
        // The condition runs with the mutex held, so it may read started or built directly but
        // must not lock the mutex itself. Returns false if it still fails after 10 seconds, which
        // turns a stuck compile thread into a failed test instead of a hang.
        bool waitFor(const std::function<bool()>& condition) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, 10s, condition);
        }
    };

    explicit FakeBuilder(Shared& shared) : shared(shared) {}

    void setup(const ShaderCacheSetup& setup, SpirvShaderSlots&) override {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.lastSetup = setup;
    }

    Ubershader* ubershader() override { return nullptr; }

    // Waiting at the gate releases the mutex, so several compile threads can be parked here at
    // once. A build counts in started on arrival and enters built on success, which lets tests
    // tell running, finished and failed builds apart.
    std::unique_ptr<RasterShader> build(const RasterShaderRequest& request) override {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.started++;
        // Called with the mutex held, so the hook must not call setGate or waitFor.
        if (shared.onBuild) {
            shared.onBuild();
        }
        // Wakes a test that waits for started while the gate is still closed.
        shared.changed.notify_all();
        shared.changed.wait(lock, [&] { return shared.gateOpen; });
        // Thrown after the gate, so a failed build has raised started but adds nothing to built.
        if (request.description.flags == shared.failingFlags) {
            throw std::runtime_error("Shader compilation error: test");
        }
        shared.built.push_back(request.description);
        shared.changed.notify_all();
        return std::make_unique<RasterShader>(request.description, nullptr);
    }

private:
    Shared& shared;
};

ShaderDescription description(uint32_t n) {
    // Different n give different descriptions: 1 gives {1, 2, 3, 4, 0} and 2 gives {2, 3, 4, 5,
    // 0}.
    return {n, n + 1, n + 2, n + 3, 0};
}

class ShaderCacheTest : public testing::Test {
protected:
    std::unique_ptr<ShaderCache> makeCache(uint32_t threads) {
        return std::make_unique<ShaderCache>(threads, 1, std::make_unique<FakeBuilder>(shared));
    }

    // Waits until the cache answers for the description.
    static RasterShader* waitForShader(ShaderCache& cache, const ShaderDescription& d) {
        // Polls the cache rather than shared.built, because built is filled before build() returns
        // and the cache cannot have the shader yet at that point. Gives up with null after 10000
        // sleeps of at least 1 ms, so 10 seconds or more.
        for (int i = 0; i < 10000; i++) {
            if (RasterShader* shader = cache.getSpecialized(d)) {
                return shader;
            }
            std::this_thread::sleep_for(1ms);
        }
        return nullptr;
    }

    // Outlives the caches, which are locals of the test bodies, so the builder's reference stays
    // valid while compile threads are joined.
    FakeBuilder::Shared shared;
};

TEST_F(ShaderCacheTest, ThreadCountsByHardwareThreads) {
    // The expected values fit half the hardware threads for compile and two fewer than them for
    // ubershader, each at least 1: 3 gives 1 and 1, 4 gives 2 and 2, 16 gives 8 and 14.
    const std::pair<uint32_t, ShaderCache::ThreadCounts> cases[] = {
        {0, {1, 1}}, {1, {1, 1}}, {2, {1, 1}}, {3, {1, 1}}, {4, {2, 2}}, {16, {8, 14}},
    };
    for (const auto& [hardware, expected] : cases) {
        const ShaderCache::ThreadCounts counts = ShaderCache::threadCountsFor(hardware);
        EXPECT_EQ(counts.compile, expected.compile) << hardware;
        EXPECT_EQ(counts.ubershader, expected.ubershader) << hardware;
    }
}

TEST_F(ShaderCacheTest, EachDescriptionIsBuiltOnceAndIsNullUntilThen) {
    std::unique_ptr<ShaderCache> cache = makeCache(4);
    const MultisamplingState fourSamples(4, true);
    cache->setup(nullptr, rhi::RenderShaderFormat::SPIRV, nullptr, fourSamples);
    EXPECT_EQ(shared.lastSetup.multisampling.sampleCount, 4u);
    EXPECT_EQ(shared.lastSetup.shaderFormat, rhi::RenderShaderFormat::SPIRV);

    // Closed before submitting, so the build is sure to be unfinished when the null answer is
    // checked.
    shared.setGate(false);
    cache->submit(description(1));
    cache->submit(description(1));
    ASSERT_TRUE(shared.waitFor([&] { return shared.started == 1; }));
    EXPECT_EQ(cache->getSpecialized(description(1)), nullptr);  // compiling
    shared.setGate(true);
    RasterShader* shader = waitForShader(*cache, description(1));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->description(), description(1));
    EXPECT_EQ(cache->getSpecialized(description(2)), nullptr);  // never submitted

    cache->submit(description(1));
    cache->waitForEmpty();
    // Read without the mutex, which relies on waitForEmpty having left no build running.
    EXPECT_EQ(shared.built.size(), 1u);
    EXPECT_EQ(cache->specializedShaderCount(), 1u);

    // Cleared, the description is requested and built again.
    cache->clearSpecialized();
    EXPECT_EQ(cache->specializedShaderCount(), 0u);
    cache->submit(description(1));
    ASSERT_NE(waitForShader(*cache, description(1)), nullptr);
    EXPECT_EQ(shared.built.size(), 2u);
}

TEST_F(ShaderCacheTest, WaitForEmptyDropsQueuedWorkAndWaitsForTheRunningBuild) {
    // With a single thread, the first description occupies it at the gate and the other three have
    // to queue.
    std::unique_ptr<ShaderCache> cache = makeCache(1);
    shared.setGate(false);
    for (uint32_t n = 1; n <= 4; n++) {
        cache->submit(description(n));
    }
    ASSERT_TRUE(shared.waitFor([&] { return shared.started == 1; }));
    EXPECT_EQ(cache->getSpecialized(description(2)), nullptr);  // queued

    // Needs its own thread: waitForEmpty blocks on the running build, and this thread has yet to
    // open the gate that lets it finish.
    std::thread waiter([&] { cache->waitForEmpty(); });
    // Gives the waiter time to drop the queue; with the gate opened first, the compile thread
    // could go on to description 2.
    std::this_thread::sleep_for(20ms);
    shared.setGate(true);
    waiter.join();
    // The build that was running finished before waitForEmpty returned; the queued three never ran.
    EXPECT_EQ(shared.built.size(), 1u);
    EXPECT_NE(cache->getSpecialized(description(1)), nullptr);

    // Dropped descriptions stay requested until cleared.
    cache->submit(description(2));
    cache->waitForEmpty();
    EXPECT_EQ(cache->getSpecialized(description(2)), nullptr);
    cache->clearSpecialized();
    cache->submit(description(2));
    EXPECT_NE(waitForShader(*cache, description(2)), nullptr);
}

TEST_F(ShaderCacheTest, HeldCompilesWaitForTheReleaseAndAHeldCacheStillStops) {
    std::unique_ptr<ShaderCache> cache = makeCache(2);
    cache->holdCompiles();
    cache->submit(description(1));
    // Time for a compile thread that ignored the hold to start the build.
    std::this_thread::sleep_for(50ms);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        EXPECT_EQ(shared.started, 0);
    }
    cache->releaseCompiles();
    EXPECT_NE(waitForShader(*cache, description(1)), nullptr);

    // A cache destroyed while held joins its threads without building what waits.
    std::unique_ptr<ShaderCache> held = makeCache(1);
    held->holdCompiles();
    held->submit(description(2));
    held.reset();
    // Both caches report to the same shared state, so the 1 is the first cache's build and the
    // held one added none.
    EXPECT_EQ(shared.started, 1);
}

// The names of this process's threads.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    // Linux lists each thread of the process as a directory here, with its name in the comm file.
    for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

TEST_F(ShaderCacheTest, CompileThreadsAreNamedAndIdle) {
    std::unique_ptr<ShaderCache> cache = makeCache(3);
    // On a fresh cache: returns once every thread has reached the queue.
    cache->waitForEmpty();
    const std::vector<std::string> names = threadNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "RO64 Shader"), 3);

    // A build runs on an idle-priority thread.
    int policy = -1;
    // Argument 0 asks about the calling thread, so the query has to run inside the build. If the
    // hook never ran, policy would stay -1 and the check would fail.
    shared.onBuild = [&] { policy = sched_getscheduler(0); };
    cache->submit(description(1));
    ASSERT_NE(waitForShader(*cache, description(1)), nullptr);
    EXPECT_EQ(policy, SCHED_IDLE);
}

TEST_F(ShaderCacheTest, AFailedBuildIsReportedAndNotRetried) {
    std::unique_ptr<ShaderCache> cache = makeCache(2);
    ShaderDescription failing = description(7);
    failing.flags = 99;
    shared.failingFlags = 99;

    testing::internal::CaptureStderr();
    cache->submit(failing);
    // None of its values (8, 9, 10, 11, 0) is 99, so this one builds, showing that a failure does
    // not stop the cache from serving others.
    cache->submit(description(8));
    ASSERT_NE(waitForShader(*cache, description(8)), nullptr);
    // With two threads, description 8 can be ready while the failing build is still running, so
    // its message may not be written yet.
    cache->waitForEmpty();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("Shader compilation error: test"), std::string::npos) << message;

    EXPECT_EQ(cache->getSpecialized(failing), nullptr);
    // Compares started, not built, since a retry that failed again would leave built unchanged.
    const int startedBefore = shared.started;
    cache->submit(failing);
    cache->waitForEmpty();
    EXPECT_EQ(shared.started, startedBefore);
}

TEST_F(ShaderCacheTest, DestroyingWithQueuedWorkFinishesOnlyTheRunningBuilds) {
    std::unique_ptr<ShaderCache> cache = makeCache(3);
    shared.setGate(false);
    for (uint32_t n = 1; n <= 50; n++) {
        cache->submit(description(n));
    }
    // All three threads are now parked at the gate, leaving 47 descriptions queued.
    ASSERT_TRUE(shared.waitFor([&] { return shared.started == 3; }));
    // Destruction has to wait for the parked builds, so it runs on another thread while this one
    // opens the gate.
    std::thread destroyer([&] { cache.reset(); });
    // Lets the destruction begin before the gate opens, so the freed threads find the cache
    // stopping instead of taking more work.
    std::this_thread::sleep_for(20ms);
    shared.setGate(true);
    destroyer.join();
    EXPECT_EQ(shared.built.size(), 3u);
}

} // namespace
} // namespace RO64
