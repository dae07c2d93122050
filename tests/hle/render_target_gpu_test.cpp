/*
 * Runs render targets and their framebuffers on a real Vulkan device, to check clears, resolves,
 * growth and pairing by their effect. A test makes targets through the fixture, records commands
 * while a RenderWorkerExecution is in scope, and reads pixels only once that scope has closed. The
 * fixture owns the targets and readback buffers, so the raw pointers its helpers return stay
 * usable until releaseObjects.
 */
#include "ro64/hle/targets/render_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/targets/render_target_pair_map.h"
#include "ro64/shaders/shader_library.h"
#include "tests/rhi/vulkan_test_device.h"

namespace {

using RO64::RenderTarget;

class RenderTargetsOnDevice : public rhi_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the device is used.
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<RO64::RenderWorker>(device.get(), "Target test", rhi::RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->valid());
    }

    // Dependents go first: the pair map's framebuffers are built on the targets' textures, and the
    // worker that set the targets up goes last.
    void releaseObjects() override {
        pairs.reset();
        targets.clear();
        readbacks.clear();
        worker.reset();
    }

    // Ownership stays in the vector; the pointer survives later calls because only the unique_ptr
    // moves when the vector grows. The check is an EXPECT because ASSERT macros cannot be used in
    // a function that returns a value.
    RenderTarget* makeTarget(uint32_t usage, uint32_t samples, uint32_t width, uint32_t height) {
        rhi::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        targets.push_back(std::make_unique<RenderTarget>(0x1000, usage, multisampling, false));
        EXPECT_TRUE(targets.back()->setup(worker.get(), width, height));
        return targets.back().get();
    }

    // Records a copy of the texture's pixels (4 bytes each) into a readback buffer.
    rhi::RenderBuffer* recordReadback(rhi::RenderTexture* texture, rhi::RenderFormat format, uint32_t width,
                                      uint32_t height) {
        readbacks.push_back(device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(uint64_t(width) * height * 4)));
        rhi::RenderBuffer* buffer = readbacks.back().get();
        // The copy needs the texture in the source layout, and nothing here moves it back, so
        // later drawing into it would need another barrier.
        const rhi::RenderTextureBarrier toCopy = {texture, rhi::RenderTextureLayout::COPY_SOURCE};
        worker->commandList->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        worker->commandList->copyTextureRegion(
            rhi::RenderTextureCopyLocation::PlacedFootprint(buffer, format, width, height, 1, width),
            rhi::RenderTextureCopyLocation::Subresource(texture));
        return buffer;
    }

    // Reads the first pixel only, and makes sense only after the recorded copy has executed. T has
    // to match the 4-byte pixel format that was copied.
    template <typename T>
    static T first(rhi::RenderBuffer* buffer) {
        T value{};
        std::memcpy(&value, buffer->map(), sizeof(T));
        buffer->unmap();
        return value;
    }

    // HDR off, hardware resolve on. Nothing fills in its pipelines, so resolve has to work without
    // them.
    RO64::ShaderLibrary hardwareLibrary{false, true};
    std::unique_ptr<RO64::RenderWorker> worker;
    std::vector<std::unique_ptr<RenderTarget>> targets;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> readbacks;
    std::unique_ptr<RO64::RenderTargetPairMap> pairs;
};

TEST_F(RenderTargetsOnDevice, ClearsReadBackOpaqueBlackAndFarDepth) {
    RenderTarget* color = makeTarget(RenderTarget::ColorUsage, 1, 16, 8);
    RenderTarget* depth = makeTarget(RenderTarget::DepthUsage, 1, 16, 8);
    rhi::RenderBuffer* colorBytes;
    rhi::RenderBuffer* depthBytes;
    {
        // The inner scope ends the execution before the buffers are mapped below. The pointers are
        // declared outside it for that reason.
        RO64::RenderWorkerExecution execution(worker.get());
        color->clearColor(worker.get());
        depth->clearDepth(worker.get());
        colorBytes = recordReadback(color->texture.get(), rhi::RenderFormat::R8G8B8A8_UNORM, 16, 8);
        depthBytes = recordReadback(depth->texture.get(), rhi::RenderFormat::D32_FLOAT, 16, 8);
    }
    EXPECT_EQ(first<uint32_t>(colorBytes), 0xFF000000u);  // bytes 00 00 00 FF
    EXPECT_EQ(first<float>(depthBytes), 1.0f);
}

TEST_F(RenderTargetsOnDevice, AFourSampleTargetResolvesOnTheDevice) {
    RenderTarget* target = makeTarget(RenderTarget::ColorUsage, 4, 8, 8);
    ASSERT_NE(target->resolvedTexture, nullptr);
    rhi::RenderBuffer* bytes;
    {
        RO64::RenderWorkerExecution execution(worker.get());
        // Draw something other than the clear value into every sample, then resolve.
        target->clearColor(worker.get());
        // This clear names no target: it goes to the framebuffer left bound by the target's own
        // clear above. Red also differs from that clear's black, so a resolve that missed it would
        // read 0xFF000000.
        worker->commandList->clearColor(0, rhi::RenderColor{1.0f, 0.0f, 0.0f, 1.0f});
        target->resolve(worker.get(), hardwareLibrary);
        // readTexture gives the resolved image; a texture with four samples cannot be copied to a
        // buffer directly.
        bytes = recordReadback(target->readTexture(), rhi::RenderFormat::R8G8B8A8_UNORM, 8, 8);
    }
    EXPECT_FALSE(target->resolveNeeded);
    EXPECT_EQ(first<uint32_t>(bytes), 0xFF0000FFu);  // bytes FF 00 00 FF
}

TEST_F(RenderTargetsOnDevice, SetupGrowsToTheLargerSizeOnEachAxis) {
    RenderTarget* target = makeTarget(RenderTarget::ColorUsage, 1, 64, 32);
    // 32 × 32 fits inside 64 × 32, so setup keeps the texture and returns false. 48 × 40 is too
    // high, and the new size takes the larger value per axis: 64 × 40.
    EXPECT_FALSE(target->setup(worker.get(), 32, 32));
    EXPECT_TRUE(target->setup(worker.get(), 48, 40));
    EXPECT_EQ(target->width, 64u);
    EXPECT_EQ(target->height, 40u);
    rhi::RenderBuffer* bytes;
    {
        RO64::RenderWorkerExecution execution(worker.get());
        target->clearColor(worker.get());
        // The texture is looked up only now because the second setup replaced it.
        bytes = recordReadback(target->texture.get(), rhi::RenderFormat::R8G8B8A8_UNORM, 64, 40);
    }
    EXPECT_EQ(first<uint32_t>(bytes), 0xFF000000u);
}

TEST_F(RenderTargetsOnDevice, PairFramebuffersWithAndWithoutDepthAreMadeAndDrawnInto) {
    RenderTarget* color = makeTarget(RenderTarget::ColorUsage, 1, 32, 32);
    RenderTarget* depth = makeTarget(RenderTarget::DepthUsage, 1, 32, 32);
    pairs = std::make_unique<RO64::RenderTargetPairMap>(device.get());
    RO64::RenderTargetPairKey withDepth;
    withDepth.color = {0x1000, 32, 2, 1};
    withDepth.depth = {0x2000, 32, 2, 2};
    RO64::RenderTargetPairKey colorOnly;
    colorOnly.color = {0x1000, 32, 2, 1};
    // This reference is used after the next insert, so the map must keep earlier pairs in place
    // when it grows.
    const RO64::RenderTargetPair& both = pairs->insert(withDepth, color, depth);
    const RO64::RenderTargetPair& single = pairs->insert(colorOnly, color, nullptr);
    ASSERT_NE(both.framebuffer, nullptr);
    ASSERT_NE(both.depthReadOnlyFramebuffer, nullptr);
    ASSERT_NE(single.framebuffer, nullptr);
    EXPECT_EQ(single.depthReadOnlyFramebuffer, nullptr);
    // With no inner scope, the execution lasts to the end of the test body, which is still before
    // the fixture releases the framebuffers it uses. No pixels are read back here.
    RO64::RenderWorkerExecution execution(worker.get());
    const rhi::RenderTextureBarrier barriers[] = {{color->texture.get(), rhi::RenderTextureLayout::COLOR_WRITE},
                                                  {depth->texture.get(), rhi::RenderTextureLayout::DEPTH_WRITE}};
    worker->commandList->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
    worker->commandList->setFramebuffer(both.framebuffer.get());
    worker->commandList->clearDepth(true, false, 0.5f, 0);
    // The colour texture is already in its write layout from the barriers above, so changing to
    // the framebuffer without depth needs no new one.
    worker->commandList->setFramebuffer(single.framebuffer.get());
    worker->commandList->clearColor(0, rhi::RenderColor{0.0f, 1.0f, 0.0f, 1.0f});
}

} // namespace
