/*
 * Sends CPU arrays to GPU buffers on a Vulkan device and reads them back to see what arrived. An
 * Upload names the source, a range of elements and a target BufferPair; submit() takes a list of
 * them, and the three record calls then put the barriers and copies into the worker's command
 * list. The list runs when the RenderWorkerExecution scope around them closes. waitForIdle()
 * covers the uploader's own work, which goes on apart from the caller, so it has to come before
 * the source data or the results are relied on.
 */
#include "ro64/common/gpu/buffer_uploader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "ro64/common/gpu/render_worker.h"
#include "tests/rhi/vulkan_test_device.h"

namespace {

using RO64::BufferPair;
using RO64::BufferUploader;

// The size is one and a half times the request, rounded up to 256 and never below it: 170 gives
// 255 and so 256, 200 gives 300 and so 512, while 1024 gives exactly 1536 and gets no extra step.
TEST(BufferUploaderSizes, HalfAgainInStepsOf256) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 256},   {100, 256},  {170, 256},   {200, 512},
                                                   {1000, 1536}, {1024, 1536}, {2048, 3072}};
    for (const auto& [required, allocated] : cases) {
        EXPECT_EQ(BufferUploader::allocationSize(required), allocated) << required;
    }
}

class BufferUploaderOnDevice : public rhi_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A failed assertion in the base SetUp returns only from that function, so without this
        // check the code below would use a missing device.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<RO64::RenderWorker>(device.get(), "Upload test", rhi::RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->valid());
        uploader = std::make_unique<BufferUploader>(device.get());
    }

    void releaseObjects() override {
        // The uploader goes first because the uploads given to it point at the pairs.
        uploader.reset();
        pairs.clear();
        readback.reset();
        worker.reset();
    }

    // `begin` and the end count elements, which the stride turns into bytes. Only the vector's
    // pointer is stored, so the vector must outlive the upload.
    static BufferUploader::Upload floats(const std::vector<float>& data, uint64_t begin, BufferPair* pair) {
        BufferUploader::Upload upload;
        upload.data = data.data();
        upload.begin = begin;
        upload.end = data.size();
        upload.stride = sizeof(float);
        upload.target = pair;
        return upload;
    }

    // Submits, records the copies into a scope on the worker and reads the target's default
    // buffer back through a readback buffer.
    std::vector<float> uploadAndRead(const std::vector<BufferUploader::Upload>& uploads, const BufferPair& pair,
                                     size_t count) {
        EXPECT_TRUE(uploader->submit(worker.get(), uploads));
        readback = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(count * sizeof(float)));
        {
            // Closing this scope has to run the list to its end, since the readback buffer is
            // mapped right after it with no other wait.
            RO64::RenderWorkerExecution execution(worker.get());
            uploader->recordBarriersBeforeCopies(worker.get());
            uploader->recordCopies(worker.get());
            uploader->recordBarriersAfterCopies(worker.get());
            // The default buffer is looked up only now, because submit() replaces a buffer that is
            // too small and a pointer taken earlier could be stale.
            worker->commandList->copyBufferRegion({readback.get(), 0}, {pair.defaultBuffer.get(), 0},
                                                  count * sizeof(float));
            // Still inside the scope, so that the upload buffer is filled before the GPU starts
            // copying from it.
            uploader->waitForIdle();
        }
        std::vector<float> values(count);
        std::memcpy(values.data(), readback->map(), count * sizeof(float));
        readback->unmap();
        return values;
    }

    std::unique_ptr<RO64::RenderWorker> worker;
    std::unique_ptr<BufferUploader> uploader;
    std::vector<std::unique_ptr<BufferPair>> pairs;
    std::unique_ptr<rhi::RenderBuffer> readback;

    // Each pair has its own allocation, so the returned pointer stays valid when the vector grows.
    BufferPair* newPair() { return pairs.emplace_back(std::make_unique<BufferPair>()).get(); }
};

TEST_F(BufferUploaderOnDevice, BuffersGrowByHalfAgain) {
    const std::vector<uint8_t> bytes(1000, 7);
    const std::pair<uint64_t, uint64_t> cases[] = {{100, 256}, {200, 512}, {1000, 1536}};
    std::vector<BufferUploader::Upload> uploads;
    for (const auto& [required, allocated] : cases) {
        BufferUploader::Upload upload;
        upload.data = bytes.data();
        // With a stride of 1 the end is a byte count; the largest, 1000, is the whole source
        // array.
        upload.end = required;
        upload.stride = 1;
        upload.target = newPair();
        uploads.push_back(upload);
    }
    // No data: the buffers are still made, at the smallest size, and receive nothing.
    BufferUploader::Upload empty;
    empty.stride = 16;
    empty.bufferFlags = rhi::RenderBufferFlag::FORMATTED;
    // One view is made per format, hence the two formatted views expected below.
    empty.formats = {rhi::RenderFormat::R32_FLOAT, rhi::RenderFormat::R32_UINT};
    empty.target = newPair();
    uploads.push_back(empty);

    ASSERT_TRUE(uploader->submit(worker.get(), uploads));
    uploader->waitForIdle();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pairs[i]->allocatedSize, cases[i].second) << cases[i].first;
        EXPECT_NE(pairs[i]->uploadBuffer, nullptr);
        EXPECT_NE(pairs[i]->defaultBuffer, nullptr);
    }
    EXPECT_EQ(pairs[3]->allocatedSize, 256u);
    EXPECT_EQ(pairs[3]->formattedViews.size(), 2u);
    {
        // Here the copies are recorded after the wait, the reverse of uploadAndRead, and the list
        // includes the empty upload.
        RO64::RenderWorkerExecution execution(worker.get());
        uploader->recordBarriersBeforeCopies(worker.get());
        uploader->recordCopies(worker.get());
        uploader->recordBarriersAfterCopies(worker.get());
    }
}

TEST_F(BufferUploaderOnDevice, AMillionFloatsArriveIntact) {
    std::vector<float> data(1000000);
    for (size_t i = 0; i < data.size(); ++i) {
        // Steps of 0.25 up to 248999.75 are exact in a float and all differ, so a shifted or
        // repeated block would show in the byte compare.
        data[i] = float(i) * 0.25f - 1000.0f;
    }
    BufferPair* pair = newPair();
    const std::vector<float> back = uploadAndRead({floats(data, 0, pair)}, *pair, data.size());
    EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size() * sizeof(float)), 0);
}

TEST_F(BufferUploaderOnDevice, OnlyTheChangedRangeMovesUntilTheBufferGrows) {
    std::vector<float> data(100);
    std::iota(data.begin(), data.end(), 0.0f);
    BufferPair* pair = newPair();
    ASSERT_EQ(uploadAndRead({floats(data, 0, pair)}, *pair, 100), data);

    // Elements before `begin` change on the CPU only: the GPU keeps the old ones.
    data[0] = -1.0f;
    data[60] = -60.0f;
    std::vector<float> expected = data;
    expected[0] = 0.0f;
    // The upload starts at element 50: the change at 60 arrives, the one at 0 does not.
    ASSERT_EQ(uploadAndRead({floats(data, 50, pair)}, *pair, 100), expected);

    // Growing past the buffer: the fresh buffers get the whole array from element 0.
    data.resize(400, 5.0f);
    // 100 floats are 400 bytes in a buffer of 768; 400 floats need 1600 bytes and get 2560.
    // Because the new buffer starts out empty, `begin` = 350 is overridden, and the -1 at element
    // 0 arrives at last.
    const uint64_t before = pair->allocatedSize;
    EXPECT_EQ(uploadAndRead({floats(data, 350, pair)}, *pair, 400), data);
    EXPECT_GT(pair->allocatedSize, before);
}

TEST_F(BufferUploaderOnDevice, DestroyingWithASubmissionPendingReturns) {
    // About a million floats, 4 MiB, make it likely that the work is still going on when the
    // uploader is destroyed.
    const std::vector<float> data(1 << 20, 1.0f);
    BufferPair* pair = newPair();
    for (int i = 0; i < 50; ++i) {
        BufferUploader quick(device.get());
        // The destructor runs straight after the submission, and its copies are never recorded.
        // The next round uses the same pair, so the destructor must have finished with it.
        quick.submit(worker.get(), {floats(data, 0, pair)});
    }
    for (int i = 0; i < 500; ++i) {
        BufferUploader idle(device.get()); // stopped before it ever waited
    }
    uploader->waitForIdle(); // nothing submitted: returns at once
}

TEST_F(BufferUploaderOnDevice, AnEmptyScopeStillSubmits) {
    for (int i = 0; i < 3; ++i) {
        RO64::RenderWorkerExecution execution(worker.get());
    }
    // The same steps by hand, which also shows that the worker's list and fence can be used again
    // after the scopes.
    worker->commandList->begin();
    worker->commandList->end();
    RO64::executeCommandList(worker->commandQueue.get(), worker->commandList.get(), worker->commandFence.get());
    worker->wait();
}

} // namespace
