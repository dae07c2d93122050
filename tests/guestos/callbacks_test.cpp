/*
 * Checks what the guest OS does with and without registered callbacks: API names, error lines,
 * creation of the renderer and RSP tasks. set_callbacks replaces process-wide state, and the fakes
 * record their calls as text in callback_log, which the tests compare in order. Several tests
 * start by relying on nothing being registered and an empty log, so neither may carry over from
 * another test. Paths that end the process run as death tests in a child process.
 */
#include <gtest/gtest.h>

#include "guestos/src/callbacks.h"
#include "guestos/src/error_reporting.h"
#include "guestos/src/renderer_context.h"
#include "tests/support/death_text.h"
#include "tests/support/fake_callbacks.h"

namespace {

using guestos::renderer::GraphicsApi;
using test_support::callback_log;

// Values 4 and 7 have no name of their own and get the fixed fallback text, so a number from
// outside the known range still yields a string.
TEST(GraphicsApiName, BuiltInNamesWithoutOverride) {
    const struct {
        uint32_t api;
        const char* name;
    } cases[] = {{0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}, {3, "Metal"}, {4, "[Unknown graphics API]"},
                 {7, "[Unknown graphics API]"}};
    for (const auto& c : cases) {
        EXPECT_EQ(guestos::renderer::get_graphics_api_name(static_cast<GraphicsApi>(c.api)), c.name) << c.api;
    }
}

// The override is asked even for a value the built-in table does not know: 7 gives "custom 7", not
// the fallback text.
TEST(GraphicsApiName, RegisteredOverrideAnswersForEveryValue) {
    guestos::RendererCallbacks renderer = test_support::fake_renderer_callbacks();
    renderer.get_graphics_api_name = [](std::string& out, GraphicsApi api) {
        out = "custom " + std::to_string(static_cast<uint32_t>(api));
    };
    guestos::set_callbacks({}, renderer, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(guestos::renderer::get_graphics_api_name(GraphicsApi::Vulkan), "custom 2");
    EXPECT_EQ(guestos::renderer::get_graphics_api_name(static_cast<GraphicsApi>(7)), "custom 7");
}

TEST(ReportError, WritesTheLineAndShowsItOnlyWhenRegistered) {
    testing::internal::CaptureStderr();
    guestos::report_error("first message");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first message\n");
    EXPECT_TRUE(callback_log().events().empty());

    test_support::register_fake_callbacks();
    testing::internal::CaptureStderr();
    guestos::report_startup_error("no device");
    // The startup variant puts this prefix before the message. The callback gets the same line as
    // stderr, but without the newline.
    const std::string line = "An error has been encountered on startup: no device";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "\n");
    EXPECT_EQ(callback_log().events(), std::vector<std::string>{"error " + line});
}

TEST(RendererFactory, RegisteredFactoryCreatesTheContext) {
    test_support::register_fake_callbacks();
    auto context = guestos::renderer::create_render_context(nullptr, guestos::WindowHandle{}, false);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->valid());
    EXPECT_EQ(context->get_chosen_api(), GraphicsApi::Vulkan);
    // Destroyed here so that "renderer destroyed" is in the log before it is compared.
    context.reset();
    EXPECT_EQ(callback_log().events(), (std::vector<std::string>{"renderer created", "renderer destroyed"}));
}

TEST(RendererFactoryDeathTest, MissingFactoryReportsAndExitsWithStatus1) {
    // The message is matched literally, while the file and line number are a pattern, so edits
    // that move the call in renderer_context.cpp do not break the test.
    EXPECT_EXIT(guestos::renderer::create_render_context(nullptr, guestos::WindowHandle{}, false),
                testing::ExitedWithCode(1),
                test_support::literal("[Error] The mandatory render callback `create_render_context` was not registered\n"
                                      "Exiting with exit status '1'. Function create_render_context, at file ") +
                    ".*renderer_context\\.cpp:[0-9]+\n");
}

TEST(RendererFactoryDeathTest, MissingFactoryAlsoReachesTheErrorCallback) {
    // Just the error set is filled in. The renderer set stays empty, so the factory is still
    // missing and the exit status is the same.
    guestos::set_callbacks({}, {}, {}, {}, {}, {}, test_support::fake_error_callbacks(), {});
    EXPECT_EXIT(
        {
            guestos::renderer::create_render_context(nullptr, guestos::WindowHandle{}, false);
        },
        testing::ExitedWithCode(1), "mandatory render callback");
}

TEST(ExitWithStatusDeathTest, WritesTheExitLineAndLeavesWithTheStatus) {
    EXPECT_EXIT(guestos::exit_with_status("src/file.cpp", 12, "task_thread_func", 3), testing::ExitedWithCode(3),
                test_support::literal("Exiting with exit status '3'. Function task_thread_func, at file src/file.cpp:12\n"));
}

TEST(RspCallbacks, InitIsOptionalAndRunTaskPassesItsAnswer) {
    guestos::rsp_init(); // nothing registered: nothing happens
    guestos::set_callbacks(test_support::fake_rsp_callbacks(false), {}, {}, {}, {}, {}, {}, {});
    guestos::rsp_init();
    // The fake's false must come back unchanged. The task pointer is a recognisable number that
    // the log shows as 00001000; the single "rsp init" proves that the first call above did
    // nothing.
    EXPECT_FALSE(guestos::rsp_run_task(nullptr, reinterpret_cast<const OSTask*>(0x1000)));
    EXPECT_EQ(callback_log().events(), (std::vector<std::string>{"rsp init", "rsp run_task 00001000"}));
}

TEST(GraphicsConfig, GlobalRecordStartsZero) {
    guestos::renderer::GraphicsConfig& config = guestos::renderer::get_graphics_config();
    EXPECT_EQ(config.developer_mode, 0);
    for (uint32_t option : config.options) {
        EXPECT_EQ(option, 0u);
    }
    // Callers share one record, so a change made through one reference is seen through the next.
    EXPECT_EQ(&config, &guestos::renderer::get_graphics_config());
}

} // namespace
