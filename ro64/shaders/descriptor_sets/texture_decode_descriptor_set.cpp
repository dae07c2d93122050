/*
 * Declares bindings 1 to 3, the first two as arrays of TextureDecodeBatchSize descriptors, and
 * keeps the index each add call returns, which is not the binding number.
 */
#include "ro64/shaders/descriptor_sets/texture_decode_descriptor_set.h"

#include "ro64/shaders/descriptor_set_helpers.h"
#include "ro64/shaders/texture_decode_constants.h"

namespace RO64 {

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(rhi::RenderDevice* device) {
    begin();
    tmemIndex = addTexture(1, TextureDecodeBatchSize);
    rgba32Index = addReadWriteTexture(2, TextureDecodeBatchSize);
    recordsIndex = addRange(singleRange(rhi::RenderDescriptorRangeType::STRUCTURED_BUFFER, 3));
    finishDescriptorSet(*this, device);
}

} // namespace RO64
