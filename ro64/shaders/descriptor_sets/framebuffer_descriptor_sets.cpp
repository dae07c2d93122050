/*
 * Each constructor describes the bindings of one framebuffer pass between `begin` and
 * `finishDescriptorSet`, which closes the description and creates the set only when a device is
 * given. The number passed in is the shader binding; the value returned is the descriptor's index
 * in the set, kept in a member for later use.
 */
#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"

#include "ro64/shaders/descriptor_set_helpers.h"

namespace RO64 {

using Range = rhi::RenderDescriptorRangeType;

FramebufferUploadDescriptorSet::FramebufferUploadDescriptorSet(rhi::RenderDevice* device) {
    begin();
    counterIndex = addRange(singleRange(Range::READ_WRITE_STRUCTURED_BUFFER, 0));
    finishDescriptorSet(*this, device);
}

// Both images are read through formatted buffers, while the counter is bound for writing too.
FramebufferUploadSourceDescriptorSet::FramebufferUploadSourceDescriptorSet(rhi::RenderDevice* device) {
    begin();
    newInputIndex = addRange(singleRange(Range::FORMATTED_BUFFER, 1));
    currentInputIndex = addRange(singleRange(Range::FORMATTED_BUFFER, 2));
    counterIndex = addRange(singleRange(Range::READ_WRITE_STRUCTURED_BUFFER, 3));
    finishDescriptorSet(*this, device);
}

FramebufferReadbackDescriptorSet::FramebufferReadbackDescriptorSet(rhi::RenderDevice* device) {
    begin();
    outputIndex = addRange(singleRange(Range::READ_WRITE_FORMATTED_BUFFER, 1));
    finishDescriptorSet(*this, device);
}

FramebufferReadbackTargetDescriptorSet::FramebufferReadbackTargetDescriptorSet(rhi::RenderDevice* device) {
    begin();
    inputIndex = addTexture(0);
    finishDescriptorSet(*this, device);
}

FramebufferReinterpretDescriptorSet::FramebufferReinterpretDescriptorSet(rhi::RenderDevice* device) {
    begin();
    inputColorIndex = addTexture(1);
    inputPaletteIndex = addTexture(2);
    outputIndex = addReadWriteTexture(3);
    finishDescriptorSet(*this, device);
}

} // namespace RO64
