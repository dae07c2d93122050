// What the render interface does when the driver refuses something or a caller hands it
// nothing: creates give null, recording skips, submissions and waits return, each with one
// line on standard error.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "injected_vulkan_call.h"
#include "render_test_fixture.h"

using namespace rhi;
using rhi_test::InjectedVulkanCall;
using rhi_test::lineCount;
using rhi_test::RenderTest;

namespace {

// One call and the complete text it must write to standard error, newline included, since the text
// is compared for equality and not searched. The name only labels a failure. Calls may capture the
// test's locals by reference, because the cases are run and dropped before the statement that
// lists them ends.
struct Case {
    const char* name;
    std::function<void()> call;
    std::string line;
};

// Runs each case and checks that it wrote exactly its one line.
void expectOneLineEach(const std::vector<Case>& cases) {
    // Cases run in the order given, and a later one may build on state that an earlier one left
    // behind. A mismatch does not stop the loop, so the remaining cases still report.
    for (const Case& c : cases) {
        // GoogleTest allows one capture of standard error at a time, so a case must not start its
        // own. Extra lines, missing lines and silence all fail the comparison.
        testing::internal::CaptureStderr();
        c.call();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line) << c.name;
    }
}

} // namespace

// The driver fails the allocation, the view or the descriptor pool: the create gives nothing,
// says which call failed with which result, and keeps no memory.
TEST_F(RenderTest, InjectedCreateFailuresGiveNullAndOneLine) {
    // Made while the driver still works, because the texture view case needs a sound texture to
    // fail on.
    RenderTexture* texture = keep(device->createTexture(RenderTextureDesc::Texture2D(8, 8, 1, RenderFormat::R8G8B8A8_UNORM)));
    ASSERT_NE(texture, nullptr);
    const RenderDescriptorRange range = {RenderDescriptorRangeType::TEXTURE, 2, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    RenderTextureViewDesc viewDesc;
    viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
    viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    // Read after the texture exists, so that its own allocation belongs to the baseline.
    const uint32_t allocationsBefore = vulkanDevice->allocator->stats().allocationCount;

    // The injection object can be neither copied nor moved, yet it may be returned: C++17 builds
    // it directly in the caller's variable. Its destructor therefore runs once, at the end of the
    // case, and only then does the real entry point return. The replacement has to be a lambda
    // without captures, as it converts to a plain function pointer.
    auto failedAllocation = [] {
        return InjectedVulkanCall(vkAllocateMemory, [](VkDevice, const VkMemoryAllocateInfo*,
                                                       const VkAllocationCallbacks*, VkDeviceMemory*) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        });
    };
    auto failedView = [] {
        return InjectedVulkanCall(vkCreateImageView, [](VkDevice, const VkImageViewCreateInfo*,
                                                        const VkAllocationCallbacks*, VkImageView*) {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        });
    };
    // The lines print the negative VkResult as 32 unsigned bits in hexadecimal. Out of device
    // memory is -2 and appears as 0xFFFFFFFE, out of host memory is -1 and appears as 0xFFFFFFFF,
    // and fragmentation is -1000161000 and appears as 0xC462C118.
    expectOneLineEach({
        {"buffer without memory",
         [&] {
             auto failing = failedAllocation();
             // The case works only if the request gets as far as vkAllocateMemory; a buffer that
             // fitted into a block already held would simply succeed.
             EXPECT_EQ(device->createBuffer(RenderBufferDesc::UploadBuffer(1 << 20, RenderBufferFlag::VERTEX)), nullptr);
         },
         "vmaCreateBuffer failed with error code 0xFFFFFFFE.\n"},
        {"texture without memory",
         [&] {
             auto failing = failedAllocation();
             RenderTextureDesc desc = RenderTextureDesc::Texture2D(64, 64, 1, RenderFormat::R8G8B8A8_UNORM);
             // Asks for memory of its own, so that room left in a block cannot spare the create
             // its call to vkAllocateMemory.
             desc.committed = true;
             EXPECT_EQ(device->createTexture(desc), nullptr);
         },
         "vmaCreateImage failed with error code 0xFFFFFFFE.\n"},
        {"texture without its view",
         [&] {
             // Here the image gets its memory and only the later view fails, so the create has to
             // undo work already done. A forgotten release would show in the allocation count
             // after the cases.
             auto failing = failedView();
             EXPECT_EQ(device->createTexture(RenderTextureDesc::Texture2D(16, 16, 1, RenderFormat::R8G8B8A8_UNORM)),
                       nullptr);
         },
         "vkCreateImageView failed with error code 0xFFFFFFFF.\n"},
        {"texture view",
         [&] {
             // Fails just the additional view. The texture itself must survive this, since the
             // same call has to succeed on it at the end of the test.
             auto failing = failedView();
             EXPECT_EQ(texture->createTextureView(viewDesc), nullptr);
         },
         "vkCreateImageView failed with error code 0xFFFFFFFF.\n"},
        {"descriptor set without its pool",
         [&] {
             InjectedVulkanCall failing(vkCreateDescriptorPool, [](VkDevice, const VkDescriptorPoolCreateInfo*,
                                                                   const VkAllocationCallbacks*, VkDescriptorPool*) {
                 return VK_ERROR_FRAGMENTATION;
             });
             EXPECT_EQ(device->createDescriptorSet(setDesc), nullptr);
         },
         "vkCreateDescriptorPool failed with error code 0xC462C118.\n"},
    });
    EXPECT_EQ(vulkanDevice->allocator->stats().allocationCount, allocationsBefore) << "nothing failed keeps memory";
    // With the real calls back, the same creates work.
    EXPECT_NE(device->createDescriptorSet(setDesc), nullptr);
    EXPECT_NE(texture->createTextureView(viewDesc), nullptr);
}

// Descriptions that the device cannot take never reach Vulkan.
TEST_F(RenderTest, DescriptionsTheDeviceCannotTakeAreRefused) {
    const VkPhysicalDeviceLimits& limits = vulkanDevice->limits();
    // The smallest width that must be refused, one above the limit, while the height of 4 is
    // within it. The limit differs between devices, so the expected line is put together at run
    // time: a limit of 16384 would give "16385 x 4 x 1" against "16384 x 16384 x 1".
    const uint32_t tooWide = limits.maxImageDimension2D + 1;
    char tooWideLine[200];
    std::snprintf(tooWideLine, sizeof(tooWideLine),
                  "createTexture refused: a 2D texture of %u x 4 x 1 texels is outside the device's %u x %u x 1.\n",
                  tooWide, limits.maxImageDimension2D, limits.maxImageDimension2D);
    // Created ahead of the baseline below, so that its memory is not mistaken for memory taken by
    // a refused create.
    RenderTexture* target = makeTarget(8, 8, RenderFormat::R8G8B8A8_UNORM);
    // Counts device memory objects and not allocations: an empty buffer could leave a whole block
    // behind even when no allocation remains.
    const uint32_t memoryBefore = vulkanDevice->allocator->stats().deviceMemoryCount;
    expectOneLineEach({
        {"empty buffer", [&] { EXPECT_EQ(device->createBuffer(RenderBufferDesc::UploadBuffer(0)), nullptr); },
         "createBuffer refused: a buffer of 0 bytes.\n"},
        {"texture above the size limit",
         [&] {
             EXPECT_EQ(device->createTexture(RenderTextureDesc::Texture2D(tooWide, 4, 1, RenderFormat::R8G8B8A8_UNORM)),
                       nullptr);
         },
         tooWideLine},
        {"framebuffer without its attachment",
         [&] {
             // The first attachment is valid and the second is null. The expected line names index
             // 1, so the check has to look past the first entry.
             const RenderTexture* attachments[] = {target, nullptr};
             RenderFramebufferDesc desc;
             desc.colorAttachments = attachments;
             desc.colorAttachmentsCount = 2;
             EXPECT_EQ(device->createFramebuffer(desc), nullptr);
         },
         "createFramebuffer refused: colour attachment 1 is null.\n"},
        {"compute pipeline without its shader",
         [&] {
             // A valid layout leaves the shader as the one thing missing. Creating it has to stay
             // silent, because standard error is already being captured here.
             RenderPipelineLayout* layout = keep(device->createPipelineLayout(RenderPipelineLayoutDesc()));
             RenderComputePipelineDesc desc;
             desc.pipelineLayout = layout;
             EXPECT_EQ(device->createComputePipeline(desc), nullptr);
         },
         "createComputePipeline refused: no compute shader.\n"},
    });
    EXPECT_EQ(vulkanDevice->allocator->stats().deviceMemoryCount, memoryBefore) << "no block pinned for 0 bytes";
}

// A submission the driver refuses returns FAILED, and the wait for its fence returns at once
// instead of waiting for a signal that never comes.
TEST_F(RenderTest, FailedSubmitReturnsAndItsFenceWaitReturnsAtOnce) {
    // An empty but properly ended list, so the refusal can come only from the injected driver call
    // and not from the check for unended lists used further down.
    list->begin();
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    // One capture spans the submission and the wait, so the order of their two lines is checked as
    // well.
    testing::internal::CaptureStderr();
    {
        // The replacement lasts for this scope only. The wait below runs with the real entry
        // points and has to know from the failed submission that the fence will not be signalled.
        InjectedVulkanCall refused(vkQueueSubmit, [](VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        });
        EXPECT_EQ(queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()),
                  RenderQueueResult::FAILED);
    }
    EXPECT_EQ(queue->waitForCommandFence(fence.get()), RenderQueueResult::FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vkQueueSubmit failed with error code 0xFFFFFFFF.\n"
              "waitForCommandFence skipped: no submission signals the fence.\n");
    // Not sticky: the next frame goes through.
    submitAndWait();

    // A list whose recording did not end is not handed to the driver.
    list->begin();
    testing::internal::CaptureStderr();
    // No call is replaced at this point, so FAILED comes from the queue's own check of the list,
    // which is still recording.
    EXPECT_EQ(queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()), RenderQueueResult::FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "executeCommandLists skipped: a command list was not ended without error.\n");
    // The refused submission left the recording open; this closes it before the test ends.
    list->end();
}

// A lost device comes back as DEVICE_LOST from the submission, the wait and every later
// submission, without calling the driver again.
TEST_F(RenderTest, DeviceLossIsReturnedAndSticks) {
    list->begin();
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    testing::internal::CaptureStderr();
    {
        // Only the first submission meets a lost device. Once the scope ends the driver would
        // accept work again, so the two later DEVICE_LOST results can come only from a loss that
        // was remembered. This is the difference from an ordinary failure, after which the next
        // submission goes through.
        InjectedVulkanCall lost(vkQueueSubmit, [](VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
            return VK_ERROR_DEVICE_LOST;
        });
        EXPECT_EQ(queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()),
                  RenderQueueResult::DEVICE_LOST);
    }
    EXPECT_EQ(queue->waitForCommandFence(fence.get()), RenderQueueResult::DEVICE_LOST);
    EXPECT_EQ(queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()),
              RenderQueueResult::DEVICE_LOST);
    // VK_ERROR_DEVICE_LOST is -4 and prints as 0xFFFFFFFC. The other two lines say skipped because
    // neither call went to the driver.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vkQueueSubmit failed with error code 0xFFFFFFFC.\n"
              "waitForCommandFence skipped: the device was lost.\n"
              "executeCommandLists skipped: the device was lost.\n");
}

// Recording, descriptor and copy calls given null record nothing, write one line each and
// leave a list that the validation layer finds sound.
TEST_F(RenderTest, NullObjectsAreSkippedWithOneLine) {
    RenderTexture* target = makeTarget(8, 8, RenderFormat::R8G8B8A8_UNORM);
    RenderFramebuffer* framebuffer = makeFramebuffer(target);
    RenderBuffer* buffer = keep(device->createBuffer(RenderBufferDesc::DefaultBuffer(256, RenderBufferFlag::INDEX)));
    const RenderDescriptorRange range = {RenderDescriptorRangeType::TEXTURE, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    // The set holds a single descriptor, so index 1 is the first one beyond it, as a case near the
    // end uses.
    setDesc.descriptorRangesCount = 1;
    RenderDescriptorSet* set = keep(device->createDescriptorSet(setDesc));
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(layoutDesc));
    const uint32_t word = 7;

    list->begin();
    // All cases record into one open list and share its state, so their order matters. The first
    // draw needs a list without a framebuffer, the clears of missing attachments need the one
    // bound a few cases earlier, and the null framebuffer then takes it away again. A null binding
    // thus clears the old state and does not leave it in place. The resolve case reports under the
    // name of the region call.
    expectOneLineEach({
        {"draw without framebuffer", [&] { list->drawInstanced(3, 1, 0, 0); },
         "drawInstanced skipped: no framebuffer.\n"},
        {"null pipeline", [&] { list->setPipeline(nullptr); }, "setPipeline skipped: no pipeline.\n"},
        {"draw without pipeline",
         [&] {
             // Gets the draw past the framebuffer check, so that the missing pipeline is what gets
             // reported. The binding stays for the clears that follow.
             list->setFramebuffer(framebuffer);
             list->drawIndexedInstanced(3, 1, 0, 0, 0);
         },
         "drawIndexedInstanced skipped: no graphics pipeline.\n"},
        {"dispatch without pipeline", [&] { list->dispatch(1, 1, 1); }, "dispatch skipped: no compute pipeline.\n"},
        {"clear of a missing attachment", [&] { list->clearColor(1, {}); },
         "clearColor skipped: no such colour attachment in the framebuffer.\n"},
        {"depth clear without depth", [&] { list->clearDepth(true, false, 1.0f, 0); },
         "clearDepth skipped: no depth attachment in the framebuffer.\n"},
        {"null framebuffer", [&] { list->setFramebuffer(nullptr); }, "setFramebuffer skipped: no framebuffer.\n"},
        {"clear after the null framebuffer", [&] { list->clearColor(0, {}); },
         "clearColor skipped: no framebuffer.\n"},
        {"push without layout", [&] { list->setGraphicsPushConstants(0, &word); },
         "setGraphicsPushConstants skipped: no pipeline layout.\n"},
        {"null descriptor set",
         [&] {
             // With a layout bound, the null set is the only thing wrong. The next case binds a
             // null layout, after which even the valid set is refused for want of a layout.
             list->setComputePipelineLayout(layout);
             list->setComputeDescriptorSet(nullptr, 0);
         },
         "setComputeDescriptorSet skipped: no descriptor set.\n"},
        {"null layout", [&] { list->setComputePipelineLayout(nullptr); },
         "setComputePipelineLayout skipped: no pipeline layout.\n"},
        {"set after the null layout", [&] { list->setComputeDescriptorSet(set, 0); },
         "setComputeDescriptorSet skipped: no pipeline layout.\n"},
        {"index view without buffer",
         [&] {
             // The view pointer is valid but the buffer inside it is null, so testing the pointer
             // alone would not catch this.
             const RenderIndexBufferView view = {RenderBufferReference(nullptr), 12, RenderFormat::R16_UINT};
             list->setIndexBuffer(&view);
         },
         "setIndexBuffer skipped: no index buffer.\n"},
        {"barrier of a null texture",
         [&] {
             const RenderTextureBarrier barrier = {nullptr, RenderTextureLayout::COPY_DEST};
             list->barriers(RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
         },
         "barriers skipped: a texture barrier without a texture.\n"},
        {"copy into null", [&] { list->copyBuffer(nullptr, buffer); }, "copyBuffer skipped: no destination buffer.\n"},
        {"copy region from null",
         [&] { list->copyBufferRegion(RenderBufferReference(buffer), RenderBufferReference(nullptr), 16); },
         "copyBufferRegion skipped: no source buffer.\n"},
        {"texture copy from null", [&] { list->copyTexture(target, nullptr); },
         "copyTexture skipped: no source texture.\n"},
        {"upload into a null texture",
         [&] {
             // Only the texture side is null. The buffer side is a complete footprint: 4 x 4
             // texels of 4 bytes take 64 of the buffer's 256 bytes.
             list->copyTextureRegion(
                 RenderTextureCopyLocation::Subresource(nullptr),
                 RenderTextureCopyLocation::PlacedFootprint(buffer, RenderFormat::R8G8B8A8_UNORM, 4, 4, 1, 4));
         },
         "copyTextureRegion skipped: no texture and buffer or texture to copy between.\n"},
        {"resolve into null", [&] { list->resolveTexture(nullptr, target); },
         "resolveTextureRegion skipped: no destination texture.\n"},
        {"timestamp into no pool", [&] { list->writeTimestamp(nullptr, 0); },
         "writeTimestamp skipped: no query pool.\n"},
        {"null texture descriptor", [&] { set->setTexture(0, nullptr, RenderTextureLayout::SHADER_READ); },
         "setTexture skipped: no object to write.\n"},
        {"descriptor beyond the set", [&] { set->setTexture(1, target, RenderTextureLayout::SHADER_READ); },
         "setTexture skipped: the descriptor index is beyond the set.\n"},
    });
    // The skipped calls must not spoil the recording: a list that does not end without error would
    // be refused by the submission that follows.
    list->end();
    submitAndWait();
}
