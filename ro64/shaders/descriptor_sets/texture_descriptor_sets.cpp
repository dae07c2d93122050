/*
 * Each constructor opens the description, adds its textures from binding 1 upwards, keeps the
 * returned indices and hands the device to finishDescriptorSet as the last step.
 */
#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"

#include "ro64/shaders/descriptor_set_helpers.h"

namespace RO64 {

TextureCopyDescriptorSet::TextureCopyDescriptorSet(rhi::RenderDevice* device) {
    begin();
    textureIndex = addTexture(1);
    finishDescriptorSet(*this, device);
}

TextureDrawDescriptorSet::TextureDrawDescriptorSet(rhi::RenderDevice* device) {
    begin();
    textureIndex = addTexture(1);
    readWriteTextureIndex = addReadWriteTexture(2);
    finishDescriptorSet(*this, device);
}

} // namespace RO64
