// The recording device that the texture cache's CPU tests run on, used from several threads at
// once as the cache's texture and stream threads use it: every object made and destroyed, every
// call recorded whole.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/recording_rhi/recording_device.h"

namespace {

TEST(RecordingDevice, ThreadsCreateRecordAndDestroyAtOnce) {
    constexpr uint32_t Threads = 8;
    constexpr uint32_t Rounds = 300;
    rhi_test::RecordingDevice device;
    auto work = [&](uint32_t thread) {
        std::unique_ptr<rhi::RenderCommandQueue> queue = device.createCommandQueue(rhi::RenderCommandListType::COPY);
        std::unique_ptr<rhi::RenderCommandList> list = queue->createCommandList();
        for (uint32_t round = 0; round < Rounds; round++) {
            std::unique_ptr<rhi::RenderBuffer> buffer = device.createBuffer(rhi::RenderBufferDesc::UploadBuffer(64));
            std::unique_ptr<rhi::RenderTexture> texture = device.createTexture(
                rhi::RenderTextureDesc::Texture2D(4, 4, 1, rhi::RenderFormat::R8G8B8A8_UNORM));
            list->begin();
            list->dispatch(thread, round, 1);
            list->end();
            const rhi::RenderCommandList* lists[] = {list.get()};
            queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, nullptr);
        }
    };
    std::vector<std::thread> threads;
    for (uint32_t thread = 0; thread < Threads; thread++) threads.emplace_back(work, thread);
    for (std::thread& thread : threads) thread.join();

    std::set<std::pair<uint32_t, uint32_t>> dispatched;
    for (const rhi_test::RecordedCall* call : device.callsOf("dispatch")) dispatched.insert({call->x, call->y});
    EXPECT_EQ(dispatched.size(), Threads * Rounds) << "each call is recorded with its own arguments";
    EXPECT_EQ(device.callsOf("execute").size(), Threads * Rounds);
    EXPECT_TRUE(device.buffers.empty());
    EXPECT_TRUE(device.textures.empty());
}

} // namespace
