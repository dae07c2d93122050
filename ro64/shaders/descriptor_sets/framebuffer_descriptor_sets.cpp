#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"

namespace RO64 {

namespace {

uint32_t addOne(DescriptorSetBuilder& builder, rhi::RenderDescriptorRangeType type, uint32_t binding) {
    return builder.addRange({type, 1, binding, nullptr});
}

} // namespace

using Range = rhi::RenderDescriptorRangeType;

FramebufferUploadDescriptorSet::FramebufferUploadDescriptorSet(rhi::RenderDevice* device) {
    begin();
    counterIndex = addOne(*this, Range::READ_WRITE_STRUCTURED_BUFFER, 0);
    end();
    create(device);
}

FramebufferUploadSourceDescriptorSet::FramebufferUploadSourceDescriptorSet(rhi::RenderDevice* device) {
    begin();
    newInputIndex = addOne(*this, Range::FORMATTED_BUFFER, 1);
    currentInputIndex = addOne(*this, Range::FORMATTED_BUFFER, 2);
    counterIndex = addOne(*this, Range::READ_WRITE_STRUCTURED_BUFFER, 3);
    end();
    create(device);
}

FramebufferReadbackDescriptorSet::FramebufferReadbackDescriptorSet(rhi::RenderDevice* device) {
    begin();
    outputIndex = addOne(*this, Range::READ_WRITE_FORMATTED_BUFFER, 1);
    end();
    create(device);
}

FramebufferReadbackTargetDescriptorSet::FramebufferReadbackTargetDescriptorSet(rhi::RenderDevice* device) {
    begin();
    inputIndex = addTexture(0);
    end();
    create(device);
}

FramebufferReinterpretDescriptorSet::FramebufferReinterpretDescriptorSet(rhi::RenderDevice* device) {
    begin();
    inputColorIndex = addTexture(1);
    inputPaletteIndex = addTexture(2);
    outputIndex = addReadWriteTexture(3);
    end();
    create(device);
}

} // namespace RO64
