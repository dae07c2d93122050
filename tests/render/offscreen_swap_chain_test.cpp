// The offscreen swap chain that the present-path tests and the frame pipeline benchmark present
// into: its record of presents, kept whole for tests and only the latest for long runs.
#include <gtest/gtest.h>

#include "ro64/common/gpu/render_worker.h"
#include "tests/support/offscreen_swap_chain/offscreen_swap_chain.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace {

TEST(OffscreenSwapChainTest, KeptRecordsFollowTheSwitchAndTheCountCoversEveryPresent) {
    constexpr uint32_t Presents = 50;
    const struct {
        bool keep;
        size_t records;
    } cases[] = {{true, Presents}, {false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep ? "kept" : "latest only");
        rhi_test::RecordingDevice device;
        RO64::RenderWorker worker{&device, "Present Graphics", rhi::RenderCommandListType::DIRECT};
        rhi::RenderSwapChainDesc desc;
        desc.format = rhi::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        rhi_test::OffscreenSwapChain chain(&device, worker.commandQueue.get(), desc, 64, 48);
        chain.keepRecords = c.keep;
        ASSERT_TRUE(chain.resize());
        const auto acquired = device.createCommandSemaphore();
        for (uint32_t i = 0; i < Presents; i++) {
            uint32_t index = 0;
            ASSERT_TRUE(chain.acquireTexture(acquired.get(), &index));
            ASSERT_TRUE(chain.present(index, nullptr, 0));
        }
        EXPECT_EQ(chain.presentCount(), Presents);
        EXPECT_TRUE(chain.waitForPresents(Presents, std::chrono::milliseconds(0)));
        const auto records = chain.records();
        ASSERT_EQ(records.size(), c.records);
        EXPECT_EQ(records.back().number, Presents);
    }
}

} // namespace
