#pragma once

// Lavapipe tests of what the shader library's programs compute: a device with the validation
// layer, a render worker, a set-up library, and helpers that put bytes into textures and buffers
// and read them back.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/shaders/shader_library.h"
#include "tests/rhi/vulkan_test_device.h"

namespace RO64::test {

class LibraryOnDevice : public rhi_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        VulkanDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Library test", rhi::RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->valid());
    }

    void releaseObjects() override {
        while (!owned.empty()) {
            owned.pop_back();
        }
        library.reset();
        worker.reset();
    }

    // A library with both set-up calls made; replaces the previous one.
    ShaderLibrary& setUpLibrary(bool usesHDR = false, const MultisamplingState& multisampling = {}) {
        library = std::make_unique<ShaderLibrary>(usesHDR, false);
        EXPECT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        EXPECT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling));
        return *library;
    }

    // Records into the worker's list, then submits it and waits.
    void run(const std::function<void(rhi::RenderCommandList*)>& record) {
        RenderWorkerExecution execution(worker.get());
        record(worker->commandList.get());
    }

    // Keeps an object alive until the test ends (released before the device).
    template <typename T>
    T* keep(std::unique_ptr<T> object) {
        T* raw = object.get();
        owned.push_back(std::shared_ptr<void>(object.release(), [](void* p) { delete static_cast<T*>(p); }));
        return raw;
    }

    // A descriptor set of the class, made on the device.
    template <typename Set, typename... Arguments>
    Set* makeSet(Arguments... arguments) {
        return keep(std::make_unique<Set>(arguments..., device.get()));
    }

    rhi::RenderTexture* makeTexture(uint32_t width, uint32_t height, rhi::RenderFormat format, uint32_t flags,
                                    uint32_t samples = 1) {
        rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(width, height, 1, format, flags);
        desc.multisampling.sampleCount = samples;
        return keep(device->createTexture(desc));
    }

    rhi::RenderBuffer* makeBuffer(const rhi::RenderBufferDesc& desc, const void* data = nullptr, size_t size = 0) {
        rhi::RenderBuffer* buffer = keep(device->createBuffer(desc));
        if (data != nullptr) {
            std::memcpy(buffer->map(), data, size);
            buffer->unmap();
        }
        return buffer;
    }

    // Fills mip 0 of a 1-D or 2-D texture with tightly packed rows, and leaves it readable by
    // shaders.
    void upload(rhi::RenderTexture* texture, const void* data, uint32_t width, uint32_t height,
                rhi::RenderFormat format) {
        const size_t size = size_t(width) * height * rhi::renderFormatBlockSize(format);
        rhi::RenderBuffer* staging = makeBuffer(rhi::RenderBufferDesc::UploadBuffer(size), data, size);
        run([&](rhi::RenderCommandList* list) {
            const rhi::RenderTextureBarrier toCopy = {texture, rhi::RenderTextureLayout::COPY_DEST};
            list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture),
                                    rhi::RenderTextureCopyLocation::PlacedFootprint(staging, format, width, height, 1,
                                                                                    width));
            const rhi::RenderTextureBarrier toRead = {texture, rhi::RenderTextureLayout::SHADER_READ};
            list->barriers(rhi::RenderBarrierStage::GRAPHICS | rhi::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead,
                           1);
        });
    }

    // Mip 0 of a single-sample texture, rows tightly packed.
    std::vector<uint8_t> read(rhi::RenderTexture* texture, uint32_t width, uint32_t height, rhi::RenderFormat format) {
        const size_t size = size_t(width) * height * rhi::renderFormatBlockSize(format);
        rhi::RenderBuffer* buffer = makeBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size));
        run([&](rhi::RenderCommandList* list) {
            const rhi::RenderTextureBarrier toCopy = {texture, rhi::RenderTextureLayout::COPY_SOURCE};
            list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(
                rhi::RenderTextureCopyLocation::PlacedFootprint(buffer, format, width, height, 1, width),
                rhi::RenderTextureCopyLocation::Subresource(texture));
        });
        return bytesOf(buffer, size);
    }

    static std::vector<uint8_t> bytesOf(rhi::RenderBuffer* buffer, size_t size) {
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), buffer->map(), size);
        buffer->unmap();
        return bytes;
    }

    template <typename T>
    static std::vector<T> valuesOf(const std::vector<uint8_t>& bytes) {
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;
    std::vector<std::shared_ptr<void>> owned;
};

} // namespace RO64::test
