// Collecting a pipeline layout's push constants and descriptor sets.
#include "ro64/shaders/pipeline_layout_builder.h"

namespace RO64 {

void PipelineLayoutBuilder::begin(bool isLocal, bool allowInputLayout) {
    pushConstantRanges.clear();
    samplerLists.clear();
    descriptorRanges.clear();
    setDescs.clear();
    setStarts.clear();
    // Resets the counts that the add calls raise and the pointers that end sets only for non-empty
    // arrays, so nothing of the previous layout stays behind.
    layoutDesc = {};
    layoutDesc.isLocal = isLocal;
    layoutDesc.allowInputLayout = allowInputLayout;
    open = true;
}

uint32_t PipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size,
                                                rhi::RenderShaderStageFlags stageFlags, uint32_t offset) {
    const uint32_t index = uint32_t(pushConstantRanges.size());
    // The record takes offset before size, the reverse of the parameters; both are integers, so a
    // swap would still compile.
    pushConstantRanges.push_back({binding, set, offset, size, stageFlags});
    layoutDesc.pushConstantRangesCount++;
    return index;
}

uint32_t PipelineLayoutBuilder::addDescriptorSet(const rhi::RenderDescriptorSetDesc& desc) {
    const uint32_t index = uint32_t(setDescs.size());
    // Kept as an index because descriptorRanges may reallocate as sets are added. Sets of 3 and 2
    // ranges start at 0 and 3.
    setStarts.push_back(uint32_t(descriptorRanges.size()));
    // This copy still points at the caller's ranges until end redirects it.
    setDescs.push_back(desc);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        rhi::RenderDescriptorRange range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            // Copies range.count pointers, not the samplers, which must stay alive by themselves.
            samplerLists.emplace_back(range.immutableSampler, range.immutableSampler + range.count);
            range.immutableSampler = samplerLists.back().data();
        }
        descriptorRanges.push_back(range);
    }
    layoutDesc.descriptorSetDescsCount++;
    return index;
}

void PipelineLayoutBuilder::end() {
    // The arrays have stopped growing: point the description, and each set, into them.
    if (!pushConstantRanges.empty()) {
        layoutDesc.pushConstantRanges = pushConstantRanges.data();
    }
    if (!setDescs.empty()) {
        for (size_t i = 0; i < setDescs.size(); i++) {
            const bool hasRanges = setDescs[i].descriptorRangesCount > 0;
            // An empty set gets null: when it is the last one, its start equals the size of
            // descriptorRanges and must not be indexed.
            setDescs[i].descriptorRanges = hasRanges ? &descriptorRanges[setStarts[i]] : nullptr;
        }
        layoutDesc.descriptorSetDescs = setDescs.data();
    }
    open = false;
}

} // namespace RO64
