#include "rhi/d3d12/descriptor_set_layout.h"

namespace rhi {

DescriptorSetLayout::DescriptorSetLayout(const RenderDescriptorSetDesc& desc) {
    layoutRanges.reserve(desc.descriptorRangesCount);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        DescriptorLayoutRange entry;
        entry.type = range.type;
        entry.boundless = desc.lastRangeIsBoundless && i + 1 == desc.descriptorRangesCount;
        // A boundless range of size 0 still holds one descriptor, as on Vulkan: reserving none
        // would let its writes land in the next set's run.
        entry.count = entry.boundless ? (desc.boundlessRangeSize > 0 ? desc.boundlessRangeSize : 1) : range.count;
        entry.firstDescriptor = descriptors;
        if (range.immutableSampler != nullptr) {
            entry.kind = DescriptorHeapKind::STATIC_SAMPLER;
        } else if (range.type == RenderDescriptorRangeType::SAMPLER) {
            entry.kind = DescriptorHeapKind::SAMPLER;
            entry.heapOffset = samplers;
            samplers += entry.count;
        } else {
            entry.kind = DescriptorHeapKind::VIEW;
            entry.heapOffset = views;
            views += entry.count;
        }
        descriptors += entry.count;
        layoutRanges.push_back(entry);
    }
}

DescriptorSlot DescriptorSetLayout::slot(uint32_t index) const {
    DescriptorSlot result;
    if (index >= descriptors) {
        return result;
    }
    // Sets have a handful of ranges: the last one that starts at or before the index.
    size_t r = layoutRanges.size();
    while (r > 0 && (layoutRanges[r - 1].firstDescriptor > index || layoutRanges[r - 1].count == 0)) {
        r--;
    }
    const DescriptorLayoutRange& range = layoutRanges[r - 1];
    if (range.kind == DescriptorHeapKind::STATIC_SAMPLER) {
        return result;
    }
    result.valid = true;
    result.type = range.type;
    result.kind = range.kind;
    result.position = range.heapOffset + (index - range.firstDescriptor);
    return result;
}

} // namespace rhi
