/*
 * Creates both three-texture sets on a real device and writes one texture into all their slots.
 * The fixture supplies the device and the texture.
 */
#include <gtest/gtest.h>

#include "ro64/common/gpu/three_texture_descriptor_sets.h"
#include "tests/rhi/render_test_fixture.h"

namespace {

using DescriptorSetsOnDevice = rhi_test::RenderTest;

TEST_F(DescriptorSetsOnDevice, ThreeTextureSetsAreCreatedAndBound) {
    RO64::ThreeTextureDescriptorSet sampled(device.get());
    RO64::ThreeReadWriteTextureDescriptorSet readWrite(device.get());
    ASSERT_NE(sampled.get(), nullptr);
    ASSERT_NE(readWrite.get(), nullptr);

    // One texture serves both sets, so it carries the storage and unordered access flags that
    // read-write use needs besides sampling.
    rhi::RenderTexture* texture = makeTarget(4, 4, rhi::RenderFormat::R8G8B8A8_UNORM, 1,
                                             rhi::RenderTextureFlag::STORAGE | rhi::RenderTextureFlag::UNORDERED_ACCESS);
    for (uint32_t index : {sampled.firstIndex, sampled.secondIndex, sampled.thirdIndex}) {
        sampled.get()->setTexture(index, texture, rhi::RenderTextureLayout::SHADER_READ);
    }
    for (uint32_t index : {readWrite.firstIndex, readWrite.secondIndex, readWrite.thirdIndex}) {
        // Storage access needs the general layout, unlike the sampled slots above.
        readWrite.get()->setTexture(index, texture, rhi::RenderTextureLayout::GENERAL);
    }
}

} // namespace
