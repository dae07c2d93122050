// Submissions on Wine's Direct3D 12: a copy queue handing work to the direct queue by
// semaphore, one fence over several submissions, and timestamps.

#include "tests/d3d12/wine/wine_test_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rhi {
namespace {

// Runs small copies through command queues and checks the order and completion that semaphores,
// fences and timestamps promise. Data starts in an upload buffer filled by uploadWords, is copied
// on the GPU, and comes back to the CPU through readWords once a fence wait has succeeded. Sources
// and command lists stay in scope until that wait, because the GPU may still be using them.
// Refused calls are checked by both their result and their message on stderr.
class D3D12WineQueues : public testing::Test {
protected:
    void SetUp() override {
        device = sharedWineTestDevice();
        ASSERT_NE(device, nullptr);
    }

    std::unique_ptr<RenderBuffer> uploadWords(const std::vector<uint32_t>& words) {
        // Sizes are in bytes, 4 for each word; the buffer is exactly as long as the data.
        std::unique_ptr<RenderBuffer> buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(words.size() * 4));
        void* data = buffer->map(0, nullptr);
        std::memcpy(data, words.data(), words.size() * 4);
        buffer->unmap(0, nullptr);
        return buffer;
    }

    // The caller must have waited for the GPU work that fills the buffer, as nothing here waits.
    // The buffer has to hold at least count * 4 bytes.
    std::vector<uint32_t> readWords(RenderBuffer& buffer, size_t count) {
        std::vector<uint32_t> words(count);
        const void* data = buffer.map(0, nullptr);
        std::memcpy(words.data(), data, count * 4);
        buffer.unmap(0, nullptr);
        return words;
    }

    D3D12Device* device = nullptr;
};

TEST_F(D3D12WineQueues, CopyQueueHandsOverBySemaphore) {
    // Four words make the 16 bytes that the buffers and both copies below use.
    const std::vector<uint32_t> words = {1, 2, 3, 0xDEADBEEF};
    const std::unique_ptr<RenderBuffer> source = uploadWords(words);
    const std::unique_ptr<RenderBuffer> middle = device->createBuffer(RenderBufferDesc::DefaultBuffer(16));
    const std::unique_ptr<RenderBuffer> readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(16));
    const std::unique_ptr<RenderCommandSemaphore> copied = device->createCommandSemaphore();
    ASSERT_NE(copied, nullptr);

    const std::unique_ptr<RenderCommandQueue> copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    const std::unique_ptr<RenderCommandList> copyList = copyQueue->createCommandList();
    copyList->begin();
    // The same barrier object serves both queues: the copy list announces a write to middle, the
    // direct list later a read.
    RenderBufferBarrier barrier = {middle.get(), RenderBufferAccess::WRITE};
    copyList->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    copyList->copyBufferRegion(middle.get(), source.get(), 16);
    copyList->end();
    const RenderCommandList* copyLists[] = {copyList.get()};
    RenderCommandSemaphore* semaphores[] = {copied.get()};
    // The semaphore is passed in the signal position and no fence is given, so the CPU does not
    // wait for this copy. Only the semaphore keeps the direct queue from reading middle too early.
    ASSERT_EQ(copyQueue->executeCommandLists(copyLists, 1, nullptr, 0, semaphores, 1, nullptr),
              RenderQueueResult::SUCCESS);

    TestSubmitter direct(*device);
    direct.list->begin();
    barrier.accessBits = RenderBufferAccess::READ;
    direct.list->barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    direct.list->copyBufferRegion(readback.get(), middle.get(), 16);
    direct.list->end();
    const RenderCommandList* directLists[] = {direct.list.get()};
    // Here the semaphore stands in the wait position. The fence is signalled after the second
    // copy, which itself waits for the first, so one CPU wait covers the work of both queues.
    ASSERT_EQ(direct.queue->executeCommandLists(directLists, 1, semaphores, 1, nullptr, 0, direct.fence.get()),
              RenderQueueResult::SUCCESS);
    ASSERT_EQ(direct.queue->waitForCommandFence(direct.fence.get()), RenderQueueResult::SUCCESS);
    EXPECT_EQ(readWords(*readback, 4), words);
}

TEST_F(D3D12WineQueues, OneFenceOverThreeSubmissions) {
    const std::unique_ptr<RenderBuffer> readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(12));
    // Sources and lists are collected outside the loop so that they outlive their iteration; the
    // GPU may not have run them until the fence wait returns.
    std::vector<std::unique_ptr<RenderBuffer>> sources;
    const std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    const std::unique_ptr<RenderCommandFence> fence = device->createCommandFence();
    std::vector<std::unique_ptr<RenderCommandList>> lists;
    for (uint32_t i = 0; i < 3; i++) {
        sources.push_back(uploadWords({100 + i}));
        lists.push_back(queue->createCommandList());
        lists.back()->begin();
        // Submission i writes its word at byte i * 4: for i = 2 the value 102 lands at byte 8. A
        // lost submission would therefore show as a wrong word in its own place.
        lists.back()->copyBufferRegion({readback.get(), i * 4}, sources.back().get(), 4);
        lists.back()->end();
        const RenderCommandList* submitted[] = {lists.back().get()};
        ASSERT_EQ(queue->executeCommandLists(submitted, 1, nullptr, 0, nullptr, 0, fence.get()),
                  RenderQueueResult::SUCCESS);
    }
    // One wait covers all three.
    ASSERT_EQ(queue->waitForCommandFence(fence.get()), RenderQueueResult::SUCCESS);
    EXPECT_EQ(readWords(*readback, 3), (std::vector<uint32_t>{100, 101, 102}));
    // Nothing more is pending: a second wait returns at once and says so.
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue->waitForCommandFence(fence.get()), RenderQueueResult::FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "waitForCommandFence skipped: no submission signals the fence.\n");
    // Zero lists still signal the fence.
    ASSERT_EQ(queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get()), RenderQueueResult::SUCCESS);
    EXPECT_EQ(queue->waitForCommandFence(fence.get()), RenderQueueResult::SUCCESS);
}

TEST_F(D3D12WineQueues, UnendedListIsRefused) {
    TestSubmitter submitter(*device);
    // Begun but deliberately not ended before it is submitted.
    submitter.list->begin();
    const RenderCommandList* lists[] = {submitter.list.get()};
    testing::internal::CaptureStderr();
    EXPECT_EQ(submitter.queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, submitter.fence.get()),
              RenderQueueResult::FAILED);
    // The refused submission must not leave a signal pending on the fence, or this wait would have
    // something to wait for. It fails at once instead, with its own message after the first.
    EXPECT_EQ(submitter.queue->waitForCommandFence(submitter.fence.get()), RenderQueueResult::FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "executeCommandLists skipped: a command list was not ended without error.\n"
              "waitForCommandFence skipped: no submission signals the fence.\n");
    // Closes the recording, so the list is not destroyed while still open.
    submitter.list->end();
}

TEST_F(D3D12WineQueues, TimestampsRise) {
    const std::unique_ptr<RenderQueryPool> pool = device->createQueryPool(2);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->getCount(), 2u);
    TestSubmitter submitter(*device);
    // Each timestamp has its own submission, so the pause below falls between the two on the CPU's
    // side. The test has no fence wait of its own and relies on run to have finished the work when
    // it returns.
    ASSERT_EQ(submitter.run([&](RenderCommandList& list) { list.writeTimestamp(pool.get(), 0); }),
              RenderQueueResult::SUCCESS);
    // Two milliseconds keep the stamps apart, so the strict comparison at the end does not depend
    // on the tick length of the clock.
    Sleep(2);
    ASSERT_EQ(submitter.run([&](RenderCommandList& list) { list.writeTimestamp(pool.get(), 1); }),
              RenderQueueResult::SUCCESS);
    // The results are fetched after both submissions; earlier, the second slot would not have been
    // written yet.
    pool->queryResults();
    const uint64_t* results = pool->getResults();
    EXPECT_GT(results[0], 0u);
    EXPECT_GT(results[1], results[0]);
}

} // namespace
} // namespace rhi
