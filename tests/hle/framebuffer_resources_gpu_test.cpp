/*
 * Checks on a Vulkan device that pooled textures can be made and that the framebuffer and texture
 * descriptor sets take the resources meant for them. The first test asks one pool for colour and
 * depth textures in both colour depths. The second makes the buffers, views and textures, then
 * writes them into the slots of each set. No pass is run and no contents are read back, so the
 * assertions cover creation only.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ro64/hle/targets/texture_pool.h"
#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"
#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"
#include "tests/rhi/vulkan_test_device.h"

namespace {

using FramebufferResourcesOnDevice = rhi_test::VulkanDeviceTest;

TEST_F(FramebufferResourcesOnDevice, PooledTexturesAreMadeAndBoundForBothUses) {
    // A local of the test body, so the pool and what it holds are gone before the fixture tears
    // the device down.
    RO64::TexturePool pool;
    for (bool highColor : {false, true}) {
        for (uint32_t type : {RO64::PooledTexture::ColorType, RO64::PooledTexture::DepthType}) {
            ASSERT_NE(pool.get(device.get(), type, 300, 200, highColor), nullptr);
        }
    }
}

TEST_F(FramebufferResourcesOnDevice, TransferSetsTakeGuestPixelBuffersOfEverySize) {
    // FORMATTED goes with the typed views made below, which read these same bytes at three element
    // sizes.
    auto buffer = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(
        4096, rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::FORMATTED |
                  rhi::RenderBufferFlag::UNORDERED_ACCESS));
    auto counter = device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(
        4, rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::UNORDERED_ACCESS));
    ASSERT_NE(buffer, nullptr);
    std::vector<std::unique_ptr<rhi::RenderBufferFormattedView>> views;
    // One, two and four bytes an element: the 4096 bytes are 4096, 2048 or 1024 elements.
    for (rhi::RenderFormat format : {rhi::RenderFormat::R8_UINT, rhi::RenderFormat::R16_UINT, rhi::RenderFormat::R32_UINT}) {
        views.push_back(buffer->createBufferFormattedView(format));
        ASSERT_NE(views.back(), nullptr);
    }
    const rhi::RenderBufferStructuredView counterView = {4, 0};

    RO64::FramebufferUploadDescriptorSet upload(device.get());
    RO64::FramebufferUploadSourceDescriptorSet source(device.get());
    RO64::FramebufferReadbackDescriptorSet readback(device.get());
    ASSERT_NE(upload.get(), nullptr);
    ASSERT_NE(source.get(), nullptr);
    ASSERT_NE(readback.get(), nullptr);
    upload.get()->setBuffer(upload.counterIndex, counter.get(), 4, &counterView);
    // Each pass writes the same slots again with the next format, so the 32-bit view is the one
    // left bound. The sets get raw pointers, which is why the vector keeps all three views alive.
    for (const auto& view : views) {
        source.get()->setBuffer(source.newInputIndex, buffer.get(), 4096, nullptr, view.get());
        source.get()->setBuffer(source.currentInputIndex, buffer.get(), 4096, nullptr, view.get());
        readback.get()->setBuffer(readback.outputIndex, buffer.get(), 4096, nullptr, view.get());
    }
    source.get()->setBuffer(source.counterIndex, counter.get(), 4, &counterView);

    auto texture = device->createTexture(rhi::RenderTextureDesc::Texture2D(
        32, 32, 1, rhi::RenderFormat::R8G8B8A8_UNORM,
        rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS));
    auto palette = device->createTexture(rhi::RenderTextureDesc::Texture(rhi::RenderTextureDimension::TEXTURE_1D, 1,
                                                                          1, 1, 1, 1, rhi::RenderFormat::R8_UINT));
    RO64::FramebufferReadbackTargetDescriptorSet target(device.get());
    RO64::FramebufferReinterpretDescriptorSet reinterpret(device.get());
    RO64::TextureCopyDescriptorSet copy(device.get());
    RO64::TextureDrawDescriptorSet draw(device.get());
    target.get()->setTexture(target.inputIndex, texture.get(), rhi::RenderTextureLayout::SHADER_READ);
    reinterpret.get()->setTexture(reinterpret.inputColorIndex, texture.get(), rhi::RenderTextureLayout::SHADER_READ);
    reinterpret.get()->setTexture(reinterpret.inputPaletteIndex, palette.get(), rhi::RenderTextureLayout::SHADER_READ);
    // An output the shader writes is bound in GENERAL, the layout Vulkan wants for storage images,
    // while sampled inputs use SHADER_READ. One texture can stand in both slots here because
    // nothing is dispatched.
    reinterpret.get()->setTexture(reinterpret.outputIndex, texture.get(), rhi::RenderTextureLayout::GENERAL);
    copy.get()->setTexture(copy.textureIndex, texture.get(), rhi::RenderTextureLayout::SHADER_READ);
    draw.get()->setTexture(draw.textureIndex, texture.get(), rhi::RenderTextureLayout::SHADER_READ);
    draw.get()->setTexture(draw.readWriteTextureIndex, texture.get(), rhi::RenderTextureLayout::GENERAL);
}

} // namespace
