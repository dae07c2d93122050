/*
 * Gathers ranges between `begin` and `end`, numbering their descriptors consecutively, and turns
 * the closed description into a set. The description only points at `ranges`, and the ranges at
 * `samplerLists`, so both must stay unchanged for as long as the description is used.
 */
#include "ro64/common/gpu/descriptor_set_builder.h"

namespace RO64 {

DescriptorSetBuilder::~DescriptorSetBuilder() {
    // The set goes first: it may still refer to the immutable samplers of the ranges.
    descriptorSet.reset();
    ranges.clear();
    samplerLists.clear();
}

void DescriptorSetBuilder::begin() {
    samplerLists.clear();
    ranges.clear();
    setDesc = {};
    open = true;
    descriptorCount = 0;
}

// Indices count descriptors, not ranges or bindings: a range of 3 followed by a range of 1 returns
// 0 and then 3, and leaves the count at 4.
uint32_t DescriptorSetBuilder::addRange(const rhi::RenderDescriptorRange& range) {
    const uint32_t first = descriptorCount;
    rhi::RenderDescriptorRange kept = range;
    if (range.immutableSampler != nullptr) {
        // A list never moves its elements, so the pointers stored in earlier ranges survive
        // further additions.
        samplerLists.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
        kept.immutableSampler = samplerLists.back().data();
    }
    ranges.push_back(kept);
    setDesc.descriptorRangesCount = uint32_t(ranges.size());
    descriptorCount += range.count;
    return first;
}

uint32_t DescriptorSetBuilder::addTexture(uint32_t binding, uint32_t count) {
    return addRange({rhi::RenderDescriptorRangeType::TEXTURE, count, binding, nullptr});
}

uint32_t DescriptorSetBuilder::addReadWriteTexture(uint32_t binding, uint32_t count) {
    return addRange({rhi::RenderDescriptorRangeType::READ_WRITE_TEXTURE, count, binding, nullptr});
}

uint32_t DescriptorSetBuilder::addImmutableSamplers(uint32_t binding, const rhi::RenderSampler* const* samplers,
                                                    uint32_t count) {
    // addRange copies the pointers, so the range may point at the caller's array meanwhile.
    return addRange({rhi::RenderDescriptorRangeType::SAMPLER, count, binding,
                     const_cast<const rhi::RenderSampler**>(samplers)});
}

uint32_t DescriptorSetBuilder::addImmutableSampler(uint32_t binding, const rhi::RenderSampler* sampler) {
    // The address of the parameter is enough, because the pointer is copied before this call
    // returns.
    return addImmutableSamplers(binding, &sampler, 1);
}

void DescriptorSetBuilder::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    // Taken only now, since each added range may reallocate the vector. A range added after this
    // could leave the description pointing at freed memory.
    setDesc.descriptorRanges = ranges.data();
    setDesc.descriptorRangesCount = uint32_t(ranges.size());
    setDesc.lastRangeIsBoundless = lastRangeIsBoundless;
    setDesc.boundlessRangeSize = boundlessRangeSize;
    open = false;
}

bool DescriptorSetBuilder::create(rhi::RenderDevice* device) {
    // Dropped before any check, so after a failure `get()` returns null and not the set of an
    // earlier description.
    descriptorSet.reset();
    if (open || device == nullptr) {
        return false;
    }
    descriptorSet = device->createDescriptorSet(setDesc);
    return descriptorSet != nullptr;
}

} // namespace RO64
