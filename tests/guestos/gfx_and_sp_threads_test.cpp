#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <semaphore>
#include <thread>

#include "guestos/src/callbacks.h"
#include "guestos/src/events.h"
#include "guestos/src/gfx_thread.h"
#include "guestos/src/sp_task_thread.h"
#include "tests/support/death_text.h"
#include "tests/support/fake_callbacks.h"
#include "tests/support/test_rdram.h"

namespace {

using guestos::renderer::RendererSetupResult;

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
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        },
        testing::ExitedWithCode(1),
        test_support::literal("Failed to execute task type: 2\nExiting with exit status '1'. Function task_thread_func, at file "));
}

} // namespace
