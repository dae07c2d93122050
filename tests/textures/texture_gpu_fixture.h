// Texture tests on the software device: a worker to record on, and reading a texture's mips
// back through a readback buffer.
#pragma once

#include <memory>
#include <vector>

#include "ro64/common/gpu/render_worker.h"
#include "tests/rhi/vulkan_test_device.h"

namespace texture_test {

class TextureDeviceTest : public rhi_test::VulkanDeviceTest {
protected:
    void SetUp() override;
    void releaseObjects() override;
    virtual void releaseTextureObjects() {}

    // Begins the worker's list; the caller records, then finish() submits and waits.
    rhi::RenderCommandList* begin();
    void finish();

    // Mip `mip` of a texture in the copy-destination or shader-read layout, read back row by
    // row (rows of blocks for block-compressed formats), each row cut to its own bytes.
    std::vector<uint8_t> readMip(rhi::RenderTexture* texture, rhi::RenderFormat format, uint32_t mip, uint32_t width,
                                 uint32_t height);

    std::unique_ptr<RO64::RenderWorker> worker;
};

} // namespace texture_test
