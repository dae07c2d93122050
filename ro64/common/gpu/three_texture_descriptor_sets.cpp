/*
 * Each constructor runs the builder from `begin` to `end` and creates the set only if given a
 * device. The stored indices are 0, 1 and 2 in both classes, although the sampled textures'
 * bindings start at 1.
 */
#include "ro64/common/gpu/three_texture_descriptor_sets.h"

namespace RO64 {

ThreeTextureDescriptorSet::ThreeTextureDescriptorSet(rhi::RenderDevice* device) {
    begin();
    firstIndex = addTexture(1);
    secondIndex = addTexture(2);
    thirdIndex = addTexture(3);
    end();
    if (device != nullptr) {
        create(device);
    }
}

ThreeReadWriteTextureDescriptorSet::ThreeReadWriteTextureDescriptorSet(rhi::RenderDevice* device) {
    begin();
    firstIndex = addReadWriteTexture(0);
    secondIndex = addReadWriteTexture(1);
    thirdIndex = addReadWriteTexture(2);
    end();
    if (device != nullptr) {
        create(device);
    }
}

} // namespace RO64
