// The ranges of the raster layout's descriptor sets.
#include "ro64/shaders/raster_descriptor_sets.h"

#include "ro64/shaders/descriptor_set_helpers.h"

namespace RO64 {

RasterDescriptorSet::RasterDescriptorSet(const SamplerTable& linear, const SamplerTable& nearest, bool raytracing,
                                         rhi::RenderDevice* device) {
    using Type = rhi::RenderDescriptorRangeType;
    begin();
    frParams = addRange(singleRange(Type::CONSTANT_BUFFER, 1));
    instanceRDPParams = addRange(singleRange(Type::STRUCTURED_BUFFER, 2));
    rdpTiles = addRange(singleRange(Type::STRUCTURED_BUFFER, 3));
    gpuTiles = addRange(singleRange(Type::STRUCTURED_BUFFER, 4));
    instanceRenderIndices = addRange(singleRange(Type::STRUCTURED_BUFFER, 5));
    dynamicRenderParams = addRange(singleRange(Type::STRUCTURED_BUFFER, 6));
    // BorderBorder serves as the bound, so that entry of the table gets no binding. The numbering
    // leaves room for nine linear samplers at 7 to 15 and nine nearest ones at 16 to 24; a tenth
    // linear one would collide with binding 16.
    for (uint32_t i = 0; i < SamplerAddressing::BorderBorder; i++) {
        linearSamplers[i] = addImmutableSampler(7 + i, linear[i]);
    }
    for (uint32_t i = 0; i < SamplerAddressing::BorderBorder; i++) {
        nearestSamplers[i] = addImmutableSampler(16 + i, nearest[i]);
    }
    rtParams = addRange(singleRange(Type::CONSTANT_BUFFER, 25));
    // Binding 26 exists only with ray tracing, yet the bindings from 27 on keep their numbers
    // either way. Use the stored members for indices after this point, not fixed numbers, as one
    // range fewer may precede them.
    if (raytracing) {
        accelerationStructure = addRange(singleRange(Type::ACCELERATION_STRUCTURE, 26));
    }
    // The three buffer blocks adjoin: 27 to 35, 36 to 40 and 41 to 44. A higher count in one loop
    // would run into the bindings of the next.
    for (uint32_t i = 0; i < 9; i++) {
        raytracingByteAddressBuffers[i] = addRange(singleRange(Type::BYTE_ADDRESS_BUFFER, 27 + i));
    }
    for (uint32_t i = 0; i < 5; i++) {
        raytracingStructuredBuffers[i] = addRange(singleRange(Type::STRUCTURED_BUFFER, 36 + i));
    }
    for (uint32_t i = 0; i < 4; i++) {
        raytracingFormattedBuffers[i] = addRange(singleRange(Type::READ_WRITE_FORMATTED_BUFFER, 41 + i));
    }
    // The elements of unnamedImages are not at consecutive bindings: 0 is at 45, 1 at 59, and 2 to
    // 5 at 61 to 64.
    unnamedImages[0] = addReadWriteTexture(45);
    gShadingPosition = addReadWriteTexture(46);
    gShadingNormal = addReadWriteTexture(47);
    gShadingSpecular = addReadWriteTexture(48);
    gDiffuse = addReadWriteTexture(49);
    gInstanceId = addReadWriteTexture(50);
    gDirectLightAccum = addReadWriteTexture(51);
    gIndirectLightAccum = addReadWriteTexture(52);
    gReflection = addReadWriteTexture(53);
    gRefraction = addReadWriteTexture(54);
    gTransparent = addReadWriteTexture(55);
    gFlow = addReadWriteTexture(56);
    gReactiveMask = addReadWriteTexture(57);
    gLockMask = addReadWriteTexture(58);
    unnamedImages[1] = addReadWriteTexture(59);
    gDepth = addReadWriteTexture(60);
    for (uint32_t i = 0; i < 4; i++) {
        unnamedImages[2 + i] = addReadWriteTexture(61 + i);
    }
    gFilteredDirectLight = addReadWriteTexture(65);
    gFilteredIndirectLight = addReadWriteTexture(66);
    // The one read-only texture of the set, after the read-write ones at 45 to 66.
    texture = addTexture(67);
    finishDescriptorSet(*this, device);
}

TextureArrayDescriptorSet::TextureArrayDescriptorSet(uint32_t boundlessSize, rhi::RenderDevice* device)
    : boundlessSize(boundlessSize) {
    begin();
    // The range is declared with MaxTextures whatever boundlessSize is; that number is only stored
    // and passed to finishDescriptorSet.
    textures = addTexture(0, MaxTextures);
    finishDescriptorSet(*this, device, true, boundlessSize);
}

// Both images are added as read-only textures, so a shader can read gBackgroundDepth through this
// set but not write it.
FramebufferRendererDrawDescriptorSet::FramebufferRendererDrawDescriptorSet(rhi::RenderDevice* device) {
    begin();
    fbParams = addRange(singleRange(rhi::RenderDescriptorRangeType::CONSTANT_BUFFER, 0));
    texture = addTexture(1);
    gBackgroundDepth = addTexture(2);
    finishDescriptorSet(*this, device);
}

} // namespace RO64
