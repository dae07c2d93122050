// Descriptor sets of the texture passes: one texture to sample (copies and resolves), and a
// texture to read with a storage texture to write (downsampling, TMEM decoding).
#pragma once

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

// Without a device only the description is built (pipeline layouts are made from it); with
// one the set is created too, and `get()` is null when the device could not make it.
class TextureCopyDescriptorSet : public DescriptorSetBuilder {
public:
    explicit TextureCopyDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t textureIndex = 0;
};

class TextureDrawDescriptorSet : public DescriptorSetBuilder {
public:
    explicit TextureDrawDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t textureIndex = 0;
    uint32_t readWriteTextureIndex = 0;
};

} // namespace RO64
