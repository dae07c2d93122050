#include "ro64/shaders/descriptor_sets/texture_descriptor_sets.h"

namespace RO64 {

TextureCopyDescriptorSet::TextureCopyDescriptorSet(rhi::RenderDevice* device) {
    begin();
    textureIndex = addTexture(1);
    end();
    create(device);
}

TextureDrawDescriptorSet::TextureDrawDescriptorSet(rhi::RenderDevice* device) {
    begin();
    textureIndex = addTexture(1);
    readWriteTextureIndex = addReadWriteTexture(2);
    end();
    create(device);
}

} // namespace RO64
