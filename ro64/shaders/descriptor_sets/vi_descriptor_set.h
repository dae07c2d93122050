// The descriptor set of the VI output pass: the image to show and the sampler of the user's
// filter, fixed when the set is made.
#pragma once

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

// Without a device only the description is built; with one the set is created too, and `get()`
// is null when the device could not make it.
class VIDescriptorSet : public DescriptorSetBuilder {
public:
    // The sampler is one of the library's border samplers.
    explicit VIDescriptorSet(const rhi::RenderSampler* sampler, rhi::RenderDevice* device = nullptr);

    uint32_t gInput = 0;
    uint32_t gSampler = 0;
};

} // namespace RO64
