#pragma once

// Small helpers shared by the descriptor-set classes' constructors.

#include <cstdint>

#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

// One descriptor of a type at a binding.
inline rhi::RenderDescriptorRange singleRange(rhi::RenderDescriptorRangeType type, uint32_t binding) {
    return {type, 1, binding, nullptr};
}

// Closes the description and, with a device, creates the set.
inline void finishDescriptorSet(DescriptorSetBuilder& set, rhi::RenderDevice* device, bool lastRangeIsBoundless = false,
                                uint32_t boundlessRangeSize = 0) {
    set.end(lastRangeIsBoundless, boundlessRangeSize);
    if (device != nullptr) {
        set.create(device);
    }
}

} // namespace RO64
