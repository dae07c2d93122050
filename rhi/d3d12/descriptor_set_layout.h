#pragma once

// Where each descriptor of a set lives: its place in the set's run of the view heap or of the
// sampler heap. Descriptors are numbered across the ranges in order; a range of immutable
// samplers keeps its numbers but takes no place in either run (its samplers are baked into
// the root signature), so that the view ranges after it line up with the root signature's
// tables. The root-signature builder reads the same offsets.

#include <cstdint>
#include <vector>

#include "rhi/render_records.h"

namespace rhi {

enum class DescriptorHeapKind : uint8_t { VIEW, SAMPLER, STATIC_SAMPLER };

struct DescriptorLayoutRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    DescriptorHeapKind kind = DescriptorHeapKind::VIEW;
    uint32_t firstDescriptor = 0;  // number of the range's first descriptor in the set
    uint32_t count = 0;            // descriptors it holds in this set
    uint32_t heapOffset = 0;       // offset of its first descriptor in the set's run of its heap
    bool boundless = false;
};

struct DescriptorSlot {
    bool valid = false;
    RenderDescriptorRangeType type = RenderDescriptorRangeType::UNKNOWN;
    DescriptorHeapKind kind = DescriptorHeapKind::VIEW;
    uint32_t position = 0;  // within the set's run of that heap
};

class DescriptorSetLayout {
public:
    // A boundless last range holds boundlessRangeSize descriptors, or one when that is 0.
    explicit DescriptorSetLayout(const RenderDescriptorSetDesc& desc);

    uint32_t viewCount() const { return views; }
    uint32_t samplerCount() const { return samplers; }
    uint32_t descriptorCount() const { return descriptors; }
    const std::vector<DescriptorLayoutRange>& ranges() const { return layoutRanges; }

    // The place of descriptor index; not valid past the set's descriptors or inside a range of
    // immutable samplers.
    DescriptorSlot slot(uint32_t index) const;

private:
    std::vector<DescriptorLayoutRange> layoutRanges;
    uint32_t views = 0;
    uint32_t samplers = 0;
    uint32_t descriptors = 0;
};

} // namespace rhi
