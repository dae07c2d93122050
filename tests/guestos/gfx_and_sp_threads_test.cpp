/*
 * Covers failures on the runtime's Gfx and SP Task threads: the text for a renderer that cannot be
 * set up, a task that cannot be run, and a stack overflow inside a callback. The two death tests
 * follow one order in the child process: register callbacks, start the thread detached, give it
 * work if it needs any, then wait. The waiting thread never returns, so the process can only end
 * through the thread under test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <semaphore>
#include <thread>
#include <unistd.h>

#include "guestos/src/callbacks.h"
#include "guestos/src/events.h"
#include "guestos/src/gfx_thread.h"
#include "guestos/src/sp_task_thread.h"
#include "tests/support/death_text.h"
#include "tests/support/stack_overflow.h"
#include "tests/support/fake_callbacks.h"
#include "tests/support/test_rdram.h"

namespace {

using guestos::renderer::RendererSetupResult;

// Results 0 and 5 give no text at all, so a caller has to cope with an empty optional. Results 3
// and 4 share the advice about drivers.
TEST(RendererSetupText, OneTextPerFailure) {
    const std::string drivers = "\nPlease make sure your GPU drivers and your OS are up to date.";
    const struct {
        uint32_t result;
        std::optional<std::string> text;
    } cases[] = {
        {0, std::nullopt},
        {1, "Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable."},
        {2, "Vulkan is not supported on this platform. Please select a different graphics API."},
        {3, "Unable to initialize Vulkan." + drivers},
        {4, "Unable to find compatible graphics device." + drivers},
        {5, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(guestos::renderer_setup_error_text(static_cast<RendererSetupResult>(c.result), "Vulkan"), c.text)
            << c.result;
    }
}

TEST(SpTaskThreadDeathTest, ATaskTheGameModuleCannotRunEndsTheProcess) {
    // In this style the child runs the test program afresh instead of going on from a plain fork,
    // which could inherit locks held by threads that do not exist in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test_support::TestRdram rdram;
            guestos::set_callbacks(test_support::fake_rsp_callbacks(false), {}, {}, {}, {}, {}, {}, {});
            rdram.write32(0x80060000u, 2);
            auto ready = std::make_shared<std::binary_semaphore>(0);
            std::thread(guestos::sp_task_thread_func, rdram.base(), ready).detach();
            guestos::submit_rsp_task(rdram.base(), 0x80060000u);
            while (true) {
                // Leaving this block would destroy rdram while the detached thread still uses it,
                // and would count as a failure to die.
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        },
        testing::ExitedWithCode(1),
        test_support::literal("Failed to execute task type: 2\nExiting with exit status '1'. Function task_thread_func, at file "));
}

// A stack overflow in what the runtime's threads call (the renderer's set-up on the Gfx
// Thread, a task on the SP Task Thread) must reach a crash handler that runs on an
// alternate signal stack.
TEST(RuntimeThreadStackDeathTest, OverflowReachesAHandlerOnTheAlternateStack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* thread;
        // Takes the caller's memory because the threads started here are detached and outlive the
        // call; the caller keeps it alive by never returning.
        void (*start)(test_support::TestRdram& rdram);
    } cases[] = {
        {"Gfx Thread",
         [](test_support::TestRdram& rdram) {
             guestos::RendererCallbacks renderer;
             // The recursion happens inside the callback, so it uses up the Gfx Thread's stack and
             // not that of the thread that registered it.
             renderer.create_render_context = [](std::unique_ptr<guestos::renderer::RendererContext>&, uint8_t*,
                                                 guestos::WindowHandle, bool) { test_support::recurse_without_end(1); };
             guestos::set_callbacks({}, renderer, {}, {}, {}, {}, {}, {});
             std::thread(guestos::gfx_thread_func, rdram.base(), std::make_shared<std::binary_semaphore>(0),
                         guestos::WindowHandle{})
                 .detach();
         }},
        {"SP Task Thread",
         [](test_support::TestRdram& rdram) {
             guestos::RspCallbacks rsp;
             rsp.run_task = [](uint8_t*, const OSTask*) { return test_support::recurse_without_end(1) != 0; };
             guestos::set_callbacks(rsp, {}, {}, {}, {}, {}, {}, {});
             std::thread(guestos::sp_task_thread_func, rdram.base(), std::make_shared<std::binary_semaphore>(0))
                 .detach();
             // The task's first word must be in place before the submit, since the other thread
             // may read it at once.
             rdram.write32(0x80060000u, 2);
             guestos::submit_rsp_task(rdram.base(), 0x80060000u);
         }},
    };
    for (const auto& c : cases) {
        // The exit code matters: without a usable alternate stack the overflow would kill the
        // child by a signal, which ExitedWithCode(3) does not accept.
        EXPECT_EXIT(
            {
                test_support::install_overflow_reporter();
                test_support::TestRdram rdram;
                c.start(rdram);
                for (;;) pause();
            },
            testing::ExitedWithCode(3), "overflow reported")
            << c.thread;
    }
}

} // namespace
