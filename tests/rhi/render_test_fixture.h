#pragma once

// Offscreen rendering fixture: a direct queue, one command list and a fence, with helpers to
// make targets, upload bytes and read textures back through a buffer.

#include <cstdint>
#include <cstring>
#include <vector>

#include "rhi/vulkan/vulkan_command_list.h"
#include "vulkan_test_device.h"

namespace rhi_test {

class RenderTest : public VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
    }

    void releaseObjects() override {
        while (!owned.empty()) {
            owned.pop_back();  // newest first: views before their textures
        }
        fence.reset();
        list.reset();
        queue.reset();
    }

    // Keeps an object alive until the test ends (released before the device).
    template <typename T>
    T* keep(std::unique_ptr<T> object) {
        T* raw = object.get();
        owned.push_back(std::shared_ptr<void>(object.release(), [](void* p) { delete static_cast<T*>(p); }));
        return raw;
    }

    void submitAndWait() {
        const rhi::RenderCommandList* lists[] = {list.get()};
        EXPECT_EQ(queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()),
                  rhi::RenderQueueResult::SUCCESS);
        EXPECT_EQ(queue->waitForCommandFence(fence.get()), rhi::RenderQueueResult::SUCCESS);
    }

    rhi::RenderTexture* makeTarget(uint32_t width, uint32_t height, rhi::RenderFormat format,
                                   uint32_t samples = 1, uint32_t flags = rhi::RenderTextureFlag::RENDER_TARGET) {
        rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(width, height, 1, format, flags);
        desc.multisampling.sampleCount = samples;
        return keep(device->createTexture(desc));
    }

    // A framebuffer of one colour target and an optional depth target.
    rhi::RenderFramebuffer* makeFramebuffer(const rhi::RenderTexture* color, const rhi::RenderTexture* depth = nullptr) {
        rhi::RenderFramebufferDesc desc;
        desc.colorAttachments = &color;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth;
        return keep(device->createFramebuffer(desc));
    }

    rhi::RenderBuffer* makeUpload(const void* data, uint64_t size, uint32_t flags = rhi::RenderBufferFlag::NONE) {
        rhi::RenderBuffer* buffer = keep(device->createBuffer(rhi::RenderBufferDesc::UploadBuffer(size, flags)));
        void* mapped = buffer->map();
        std::memcpy(mapped, data, size);
        buffer->unmap();
        return buffer;
    }

    // Records, into the open list, a copy of mip 0 of a 2D texture into a readback buffer with
    // tightly packed rows, and returns the buffer.
    rhi::RenderBuffer* recordReadback(rhi::RenderTexture* texture, uint32_t width, uint32_t height,
                                      rhi::RenderFormat format, uint32_t mipLevel = 0) {
        const uint64_t size = uint64_t(width) * height * rhi::renderFormatBlockSize(format);
        rhi::RenderBuffer* buffer = keep(device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size)));
        const rhi::RenderTextureBarrier toCopy = {texture, rhi::RenderTextureLayout::COPY_SOURCE};
        list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(
            rhi::RenderTextureCopyLocation::PlacedFootprint(buffer, format, width, height, 1, width),
            rhi::RenderTextureCopyLocation::Subresource(texture, mipLevel));
        return buffer;
    }

    static std::vector<uint8_t> readBytes(rhi::RenderBuffer* buffer, size_t size) {
        std::vector<uint8_t> bytes(size);
        const void* mapped = buffer->map();
        std::memcpy(bytes.data(), mapped, size);
        buffer->unmap();
        return bytes;
    }

    static uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
    }

    // Pixels of an RGBA8 readback as 0xAABBGGRR words.
    static std::vector<uint32_t> readPixels(rhi::RenderBuffer* buffer, uint32_t width, uint32_t height) {
        std::vector<uint32_t> pixels(size_t(width) * height);
        const void* mapped = buffer->map();
        std::memcpy(pixels.data(), mapped, pixels.size() * 4);
        buffer->unmap();
        return pixels;
    }

    rhi::VulkanCommandList* vulkanList() const { return static_cast<rhi::VulkanCommandList*>(list.get()); }

    std::unique_ptr<rhi::RenderCommandQueue> queue;
    std::unique_ptr<rhi::RenderCommandList> list;
    std::unique_ptr<rhi::RenderCommandFence> fence;
    std::vector<std::shared_ptr<void>> owned;
};

} // namespace rhi_test
