/*
 * Gives each texture test one direct command worker on the base fixture's device and uses it to
 * copy a mip into CPU memory. readMip records between the same begin() and finish() that the tests
 * call, so it needs the list closed when it starts. Because finish() waits for the submitted work,
 * the readback buffer holds the copied rows by the time it is mapped.
 */
#include "tests/textures/texture_gpu_fixture.h"

#include <cstring>

namespace texture_test {

void TextureDeviceTest::SetUp() {
    VulkanDeviceTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so it has to be checked here
    // before the device is used.
    if (HasFatalFailure()) {
        return;
    }
    worker = std::make_unique<RO64::RenderWorker>(device.get(), "Texture test", rhi::RenderCommandListType::DIRECT);
    ASSERT_TRUE(worker->valid());
}

void TextureDeviceTest::releaseObjects() {
    releaseTextureObjects();
    worker.reset();
}

rhi::RenderCommandList* TextureDeviceTest::begin() {
    worker->commandList->begin();
    return worker->commandList.get();
}

void TextureDeviceTest::finish() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

std::vector<uint8_t> TextureDeviceTest::readMip(rhi::RenderTexture* texture, rhi::RenderFormat format, uint32_t mip,
                                                uint32_t width, uint32_t height) {
    const bool compressed = rhi::renderFormatIsBlockCompressed(format);
    const uint32_t block = compressed ? 4 : 1;
    const uint32_t blockBytes = rhi::renderFormatBlockSize(format);
    const uint32_t rowBytes = (width + block - 1) / block * blockBytes;
    const uint32_t rows = (height + block - 1) / block;
    // Buffer rows are spaced by a multiple of 256 bytes: an RGBA8 mip 20 texels wide has 80 bytes
    // a row and a pitch of 256.
    const uint32_t pitch = (rowBytes + 255) / 256 * 256;
    std::unique_ptr<rhi::RenderBuffer> readback =
        device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(uint64_t(pitch) * rows));

    rhi::RenderCommandList* list = begin();
    const rhi::RenderTextureBarrier barrier{texture, rhi::RenderTextureLayout::COPY_SOURCE};
    list->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The footprint takes its row length in texels: a pitch of 256 is 64 texels at 4 bytes each,
    // or 128 at 8 bytes a 4x4 block.
    list->copyTextureRegion(
        rhi::RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1,
                                                        pitch / blockBytes * block),
        rhi::RenderTextureCopyLocation::Subresource(texture, mip));
    finish();

    std::vector<uint8_t> bytes(size_t(rowBytes) * rows);
    const auto* mapped = static_cast<const uint8_t*>(readback->map());
    for (uint32_t row = 0; row < rows; ++row) {
        std::memcpy(bytes.data() + size_t(row) * rowBytes, mapped + size_t(row) * pitch, rowBytes);
    }
    readback->unmap();
    return bytes;
}

} // namespace texture_test
