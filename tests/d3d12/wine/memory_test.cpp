// Resource memory on Wine's Direct3D 12: the GPU-upload pool of UMA devices, the heap type that
// exists only with a pool, pools at their block limit, and full descriptor heaps.

#include "rhi/d3d12/d3d12_buffer.h"
#include "rhi/d3d12/d3d12_pool.h"
#include "tests/d3d12/wine/wine_test_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rhi {
namespace {

// Checks where buffers and descriptors end up in memory and what happens when the space runs out.
// Each test makes its objects through the device that SetUp fetches, drives them to a limit or a
// refused request, and compares the returned pointer and the text captured from stderr with the
// expected ones. The device is shared rather than made here, so a test that changes its state has
// to put that state back before it ends. Where the public interface hides the answer, a downcast
// to the D3D12 type reads it.
class D3D12WineMemory : public testing::Test {
protected:
    void SetUp() override {
        device = sharedWineTestDevice();
        // gtest skips the test body after a fatal failure in SetUp, so the bodies use device
        // without a check of their own.
        ASSERT_NE(device, nullptr);
    }

    // Borrowed from the helper: the fixture never deletes it.
    D3D12Device* device = nullptr;
};

TEST_F(D3D12WineMemory, GpuUploadBuffersLiveInTheUploadPool) {
    ASSERT_TRUE(device->getCapabilities().uma);  // lavapipe's memory is the CPU's
    ASSERT_NE(device->gpuUploadPool, nullptr);
    const std::unique_ptr<RenderBuffer> buffer =
        device->createBuffer({256, RenderHeapType::GPU_UPLOAD, RenderBufferFlag::NONE, false});
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(static_cast<D3D12Buffer*>(buffer.get())->pool, device->gpuUploadPool.get());
    auto* words = static_cast<uint32_t*>(buffer->map(0, nullptr));
    ASSERT_NE(words, nullptr);
    // 64 words of 4 bytes fill the 256 bytes exactly. The last one, i = 63, holds 189, the value
    // looked for after the copy.
    for (uint32_t i = 0; i < 64; i++) {
        words[i] = i * 3;
    }
    buffer->unmap(0, nullptr);

    // The words go back through a GPU copy instead of a second map of the same buffer, which shows
    // that the GPU sees what the CPU wrote.
    const std::unique_ptr<RenderBuffer> readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(256));
    TestSubmitter submitter(*device);
    ASSERT_EQ(submitter.run([&](RenderCommandList& list) { list.copyBufferRegion(readback.get(), buffer.get(), 256); }),
              RenderQueueResult::SUCCESS);
    const auto* read = static_cast<const uint32_t*>(readback->map(0, nullptr));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read[63], 189u);
    readback->unmap(0, nullptr);
}

// Heap type 5 is reached through the UPLOAD heap's custom properties only; asked for directly
// Wine refuses it, and the buffer is not made.
TEST_F(D3D12WineMemory, GpuUploadHeapWithoutPoolIsRefused) {
    // The flag belongs to the shared device. The checks up to its reset are EXPECTs, which carry
    // on after a failure; an ASSERT would return early and leave the flag off for later tests.
    device->umaPoolInUse = false;
    testing::internal::CaptureStderr();
    const std::unique_ptr<RenderBuffer> buffer =
        device->createBuffer({256, RenderHeapType::GPU_UPLOAD, RenderBufferFlag::NONE, false});
    // 0x80070057 is E_INVALIDARG.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateResource failed with error code 0x80070057.\n");
    EXPECT_EQ(buffer, nullptr);
    device->umaPoolInUse = true;
}

TEST_F(D3D12WineMemory, PoolsKeepTheirBlockLimit) {
    RenderPoolDesc desc;
    desc.heapType = RenderHeapType::DEFAULT;
    // With minimum and maximum both 1 the block is there before the first buffer is made, and a
    // second one can never be added.
    desc.minBlockCount = 1;
    desc.maxBlockCount = 1;
    desc.allowOnlyBuffers = true;
    const std::unique_ptr<RenderPool> pool = device->createPool(desc);
    ASSERT_NE(pool, nullptr);
    auto* d3dPool = static_cast<D3D12Pool*>(pool.get());
    EXPECT_EQ(d3dPool->blockCount(), 1u);
    // Two halves use up the block, so the third request has nowhere to go and fails with
    // 0x8007000E, E_OUTOFMEMORY.
    const uint64_t half = d3dPool->blockSize / 2;
    std::unique_ptr<RenderBuffer> first = pool->createBuffer(RenderBufferDesc::DefaultBuffer(half));
    std::unique_ptr<RenderBuffer> second = pool->createBuffer(RenderBufferDesc::DefaultBuffer(half));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    testing::internal::CaptureStderr();
    std::unique_ptr<RenderBuffer> third = pool->createBuffer(RenderBufferDesc::DefaultBuffer(half));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CreateResource failed with error code 0x8007000E.\n");
    EXPECT_EQ(third, nullptr);
    // Freed space is placed again.
    first.reset();
    third = pool->createBuffer(RenderBufferDesc::DefaultBuffer(half));
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(d3dPool->blockCount(), 1u);
    // Buffer-only heaps take no textures.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM)), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("CreateResource failed"), std::string::npos);
}

TEST_F(D3D12WineMemory, FullViewHeapRefusesTheNextSet) {
    // One range of 65536 descriptors takes the whole heap. The set refused after it asks for a
    // single constant buffer, so textures and constant buffers draw on the same space.
    const RenderDescriptorRange everything = {RenderDescriptorRangeType::TEXTURE, 65536, 0, nullptr};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = &everything;
    desc.descriptorRangesCount = 1;
    std::unique_ptr<RenderDescriptorSet> full = device->createDescriptorSet(desc);
    ASSERT_NE(full, nullptr);
    const RenderDescriptorRange one = {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr};
    // Only the range pointer changes; the count of 1 still fits.
    desc.descriptorRanges = &one;
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->createDescriptorSet(desc), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Allocator was unable to find free space for the set.\n");
    // Destroying the set gives its descriptors back, and the very request that was refused now
    // succeeds.
    full.reset();
    EXPECT_NE(device->createDescriptorSet(desc), nullptr);
}

TEST_F(D3D12WineMemory, DescriptorWritesStayInTheirSet) {
    // Two ranges of one descriptor each give the set the indices 0 and 1, which makes 2 the first
    // index beyond it.
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
                                            {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 1, nullptr}};
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges;
    desc.descriptorRangesCount = 2;
    const std::unique_ptr<RenderDescriptorSet> set = device->createDescriptorSet(desc);
    const std::unique_ptr<RenderBuffer> buffer = device->createBuffer(RenderBufferDesc::DefaultBuffer(1024));
    ASSERT_NE(set, nullptr);
    testing::internal::CaptureStderr();
    // This write is valid and prints nothing: four calls follow the capture, but three messages
    // are expected.
    set->setBuffer(0, buffer.get());
    // A structured view with a stride of 0 counts as having none, so the write to index 1 is
    // skipped.
    const RenderBufferStructuredView noStride = {0, 0};
    set->setBuffer(1, buffer.get(), 0, &noStride);
    set->setBuffer(2, buffer.get());
    set->setBuffer(0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "setBuffer skipped: a structured buffer needs a view with a stride.\n"
              "setBuffer skipped: the descriptor index is beyond the set.\n"
              "setBuffer skipped: no object to write.\n");
}

} // namespace
} // namespace rhi
