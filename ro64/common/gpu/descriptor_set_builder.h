// The base of every descriptor-set class of the renderer: collects descriptor ranges into a
// set description and, given a device, creates the set.
//
// A class derives from the builder, calls `begin`, adds its ranges (each add returns the
// index of the range's first descriptor, which the class keeps), calls `end` and, when it
// has a device, `create`. Without a device only the description exists, which is what
// pipeline layouts are built from.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "rhi/render_interface.h"

namespace RO64 {

class DescriptorSetBuilder {
public:
    DescriptorSetBuilder() = default;
    virtual ~DescriptorSetBuilder();
    // The description points into the builder's own range list: a copy would point into
    // the original's.
    DescriptorSetBuilder(const DescriptorSetBuilder&) = delete;
    DescriptorSetBuilder& operator=(const DescriptorSetBuilder&) = delete;

    // Starts a new description: no ranges, descriptor index 0.
    void begin();
    // Appends a range and returns the index of its first descriptor. When the range carries
    // immutable samplers, the builder keeps its own copy of the `count` sampler pointers,
    // so the caller's array may be temporary (the samplers themselves stay the caller's).
    uint32_t addRange(const rhi::RenderDescriptorRange& range);
    uint32_t addTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1);
    // A range of `count` immutable samplers at a binding (the pointers are copied, as above).
    uint32_t addImmutableSamplers(uint32_t binding, const rhi::RenderSampler* const* samplers, uint32_t count);
    uint32_t addImmutableSampler(uint32_t binding, const rhi::RenderSampler* sampler);
    // Closes the description.
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Creates the set from the closed description. False, with no set, when the builder is
    // still open or the device made no set.
    bool create(rhi::RenderDevice* device);

    const rhi::RenderDescriptorSetDesc& desc() const { return setDesc; }
    uint32_t count() const { return descriptorCount; }
    bool isOpen() const { return open; }
    rhi::RenderDescriptorSet* get() const { return descriptorSet.get(); }

private:
    std::list<std::vector<const rhi::RenderSampler*>> samplerLists;
    std::vector<rhi::RenderDescriptorRange> ranges;
    rhi::RenderDescriptorSetDesc setDesc;
    bool open = false;
    uint32_t descriptorCount = 0;
    std::unique_ptr<rhi::RenderDescriptorSet> descriptorSet;
};

} // namespace RO64
