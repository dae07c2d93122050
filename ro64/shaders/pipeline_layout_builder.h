#pragma once

// Assembles a pipeline layout description: push-constant ranges and descriptor sets, in the order
// the shaders number them (no layout of the renderer uses root descriptors). The builder owns
// copies of everything the description points to, so the descriptor-set objects it was given may
// go before the layout is created.

#include <cstdint>
#include <list>
#include <vector>

#include "rhi/render_interface.h"

namespace RO64 {

class PipelineLayoutBuilder {
public:
    PipelineLayoutBuilder() = default;
    // The description points into the builder's own arrays.
    PipelineLayoutBuilder(const PipelineLayoutBuilder&) = delete;
    PipelineLayoutBuilder& operator=(const PipelineLayoutBuilder&) = delete;

    // Starts a new layout, discarding what the previous one collected.
    void begin(bool isLocal, bool allowInputLayout);
    // Returns the number of ranges before this one.
    uint32_t addPushConstant(uint32_t binding, uint32_t set, uint32_t size, rhi::RenderShaderStageFlags stageFlags,
                             uint32_t offset = 0);
    // Copies the set's description and ranges (and their immutable-sampler pointers); returns the
    // set's number.
    uint32_t addDescriptorSet(const rhi::RenderDescriptorSetDesc& desc);
    void end();

    // Valid after end, until the next begin; may be passed to createPipelineLayout any number of
    // times for layouts of identical content.
    const rhi::RenderPipelineLayoutDesc& desc() const { return layoutDesc; }
    bool isOpen() const { return open; }

private:
    std::vector<rhi::RenderPushConstantRange> pushConstantRanges;
    std::list<std::vector<const rhi::RenderSampler*>> samplerLists;  // nodes never move
    std::vector<rhi::RenderDescriptorRange> descriptorRanges;       // every set's ranges, back to back
    std::vector<rhi::RenderDescriptorSetDesc> setDescs;
    std::vector<uint32_t> setStarts;                                 // each set's first range
    rhi::RenderPipelineLayoutDesc layoutDesc;
    bool open = false;
};

} // namespace RO64
