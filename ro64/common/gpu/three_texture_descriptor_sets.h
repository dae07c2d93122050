// Descriptor sets of three textures: three sampled ones (bindings 1 to 3) and three
// read-write ones (bindings 0 to 2), used by the pooled framebuffer textures and the fixed
// full-screen pipelines.
#pragma once

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

// Without a device only the description is built; with one the set is created too, and
// `get()` is null when the device could not make it.
class ThreeTextureDescriptorSet : public DescriptorSetBuilder {
public:
    explicit ThreeTextureDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t firstIndex = 0;
    uint32_t secondIndex = 0;
    uint32_t thirdIndex = 0;
};

class ThreeReadWriteTextureDescriptorSet : public DescriptorSetBuilder {
public:
    explicit ThreeReadWriteTextureDescriptorSet(rhi::RenderDevice* device = nullptr);

    uint32_t firstIndex = 0;
    uint32_t secondIndex = 0;
    uint32_t thirdIndex = 0;
};

} // namespace RO64
